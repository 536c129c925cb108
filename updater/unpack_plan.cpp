// The install's count phase.
#include "updater/unpack_plan.h"

#include <map>
#include <string>

#include "platform/zip_archive.h"
#include "platform/zip_path.h"

namespace {

// The room one name takes in its folder: enough for the long and short entries of
// FAT as for the index entries of NTFS.
std::uint64_t EntryBytes(std::size_t nameBytes) { return 96 + 3 * static_cast<std::uint64_t>(nameBytes); }

std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t cluster) { return (bytes + cluster - 1) / cluster * cluster; }

struct Folder {
  std::uint64_t entryBytes = 0;
  bool own = false;  // a folder of the package, not the install folder
};

}  // namespace

UnpackCheck PlanUnpack(const ZipReader& reader, const char* folder, std::uint64_t freeBytes,
                       std::uint32_t clusterBytes, UnpackPlan* plan) {
  *plan = UnpackPlan();
  const int count = reader.GetCount();
  if (count <= 0) return UNPACK_EMPTY;
  const std::uint64_t cluster = clusterBytes ? clusterBytes : 1;
  plan->write.assign(static_cast<std::size_t>(count), false);
  // Every path the entries make (files and folders), by its parent folder.
  std::map<std::string, Folder> folders;
  std::map<std::string, bool> named;
  folders[""];
  for (int index = 0; index < count; ++index) {
    const ZipEntry& entry = reader.GetEntry(index);
    char path[1024];
    bool directory = false;
    if (!MakeEntryPath(folder, entry.name.c_str(), path, sizeof path, &directory, entry.Coding())) {
      ++plan->refused;
      continue;
    }
    plan->write[static_cast<std::size_t>(index)] = true;
    directory = directory || entry.directory;
    if (!directory) {
      plan->bytes += entry.size;
      plan->room += RoundUp(entry.size, cluster);
    }
    // The components of the stored name, each a name in the folder before it.
    std::string parent;
    std::size_t start = 0;
    const std::string& name = entry.name;
    while (start < name.size()) {
      std::size_t end = name.find_first_of("/\\", start);
      if (end == std::string::npos) end = name.size();
      std::string here = parent.empty() ? name.substr(start, end - start) : parent + '/' + name.substr(start, end - start);
      const bool last = end >= name.size() - (directory ? 1 : 0);
      if (named.emplace(here, true).second) folders[parent].entryBytes += EntryBytes(end - start);
      if (!last || directory) folders[here].own = true;
      parent = here;
      start = end + 1;
      if (last) break;
    }
  }
  for (const auto& item : folders) {
    std::uint64_t room = RoundUp(item.second.entryBytes, cluster);
    if (item.second.own && room < cluster) room = cluster;
    plan->room += room;
  }
  return plan->room > freeBytes ? UNPACK_NO_ROOM : UNPACK_READY;
}
