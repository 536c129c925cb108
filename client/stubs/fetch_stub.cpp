// Stand-ins for what the result slots and the asking side need of areas not built
// yet, grouped by area.
#include "client/engine/received_tables.h"

// ZIP layer: no archive can be read yet, so every received table is refused.
int InflateTableArchive(const u8*, u32, u32, std::vector<u8>& out) {
  out.clear();
  return INFLATE_BAD_ARCHIVE;
}
