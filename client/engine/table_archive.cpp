// The single entry of a received table archive, inflated in memory.
#include <cstring>
#include <new>
#include <string>

#include "client/engine/received_tables.h"
#include "platform/zip_archive.h"

// The sender stores the table as "<id>.dat" or "<id>tree.dat", its own id in the
// name. The name never becomes a path (the entry is inflated in memory), so only a
// name with a folder part, a drive, a NUL or a dot name is refused: ids like "com1"
// that Windows would read as devices are browsed like any other. In either coding
// the separators and the colon are the ASCII bytes.
static bool IsPlainName(const ZipEntry& entry) {
  const std::string& name = entry.name;
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

int InflateTableArchive(const u8* archive, u32 size, u32 cap, std::vector<u8>& out) {
  out.clear();
  try {
    ZipReader reader;
    reader.OpenMemory(archive, size);
    // Exactly one file entry under a plain name; the name itself is never used.
    if (reader.GetCount() != 1 || !IsPlainName(reader.GetEntry(0))) return INFLATE_BAD_ARCHIVE;
    out = reader.ExtractToMemory(0, cap);
    return INFLATE_OK;
  } catch (CException* e) {
    e->Delete();
    out.clear();
    return INFLATE_BAD_ARCHIVE;
  } catch (const std::bad_alloc&) {
    out.clear();
    return INFLATE_NO_MEMORY;
  }
}
