// The count phase of an install: which entries of the package are written, and
// whether they fit the install folder's disk, decided before anything is written.
#pragma once
#include <cstdint>
#include <vector>

class ZipReader;

enum UnpackCheck {
  UNPACK_READY = 0,    // write the entries marked in the plan
  UNPACK_EMPTY = 1,    // the archive holds no entry
  UNPACK_NO_ROOM = 2,  // the entries to write take more than the free space
};

struct UnpackPlan {
  std::vector<bool> write;  // per entry: written (true) or refused for its name
  std::uint64_t bytes = 0;  // the sizes of the entries written, added up
  // What they take on the disk: each file rounded up to whole clusters, and each
  // folder that gets entries (the install folder too) the clusters its entries
  // need, at least one for a folder the package holds.
  std::uint64_t room = 0;
  int refused = 0;
};

// Looks at every entry of an open archive: an entry whose name Windows would read
// as something else, or whose path would leave folder, is refused (not written);
// the others must fit in freeBytes on a disk of clusterBytes clusters (0: 1).
UnpackCheck PlanUnpack(const ZipReader& reader, const char* folder, std::uint64_t freeBytes,
                       std::uint32_t clusterBytes, UnpackPlan* plan);
