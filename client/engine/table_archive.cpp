// The single entry of a received table archive, inflated in memory.
#include <cstring>
#include <new>
#include <string>

#include "client/engine/received_tables.h"
#include "platform/windows_name.h"
#include "platform/zip_archive.h"

// A peer's sender stores the table under a plain file name; anything else is refused,
// by the one rule for names that could become paths.
static bool IsPlainName(const ZipEntry& entry) {
  return IsSafeNameComponent(entry.name.data(), entry.name.size(), entry.Coding());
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
