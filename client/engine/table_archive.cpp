// The single entry of a received table archive, inflated in memory.
#include <cstring>
#include <new>
#include <string>

#include "client/engine/received_tables.h"
#include "platform/zip_archive.h"

// A peer's sender stores the table under a plain file name; anything else is refused.
static bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

int InflateTableArchive(const u8* archive, u32 size, u32 cap, std::vector<u8>& out) {
  out.clear();
  try {
    ZipReader reader;
    reader.OpenMemory(archive, size);
    // Exactly one file entry under a plain name; the name itself is never used.
    if (reader.GetCount() != 1 || !IsPlainName(reader.GetEntry(0).name)) return INFLATE_BAD_ARCHIVE;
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
