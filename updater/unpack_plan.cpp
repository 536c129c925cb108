// The install's count phase.
#include "updater/unpack_plan.h"

#include "platform/zip_archive.h"
#include "platform/zip_path.h"

UnpackCheck PlanUnpack(const ZipReader& reader, const char* folder, std::uint64_t freeBytes, UnpackPlan* plan) {
  *plan = UnpackPlan();
  const int count = reader.GetCount();
  if (count <= 0) return UNPACK_EMPTY;
  // Starts with every entry refused, so skipping one in the loop leaves it unmarked at its own
  // index.
  plan->write.assign(static_cast<std::size_t>(count), false);
  for (int index = 0; index < count; ++index) {
    const ZipEntry& entry = reader.GetEntry(index);
    char path[1024];
    // The path is built only to test the name and is then dropped.
    if (!MakeEntryPath(folder, entry.name.c_str(), path, sizeof path, nullptr, entry.Coding())) {
      ++plan->refused;
      continue;
    }
    plan->write[static_cast<std::size_t>(index)] = true;
    plan->bytes += entry.size;
  }
  // An exact fit passes, and so does a plan with every entry refused, as its sum is 0.
  return plan->bytes > freeBytes ? UNPACK_NO_ROOM : UNPACK_READY;
}
