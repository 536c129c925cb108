// The ZIP reader over an archive in memory, and the updater's unpacking of a package
// into a folder: every entry is extracted to memory and into the folder; each path
// the reader writes must stay inside the folder as Windows reads it, and nothing
// may appear beside the folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_common.h"
#include "platform/zip_archive.h"

namespace fs = std::filesystem;

namespace {
std::string root, folder;

void MakeFolders() {
  root = (fs::temp_directory_path() / ("pindo-fuzz-unpack-" + std::to_string(getpid()))).string();
  folder = root + "/install";
  fs::remove_all(root);
  fs::create_directories(folder);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (root.empty()) {
    MakeFolders();
    std::atexit([] { fs::remove_all(root); });
  }
  try {
    ZipReader reader;
    reader.OpenMemory(data, size);
    int count = reader.GetCount();
    for (int i = 0; i < count && i < 64; ++i) {
      const ZipEntry& e = reader.GetEntry(i);
      try {
        std::vector<unsigned char> bytes = reader.ExtractToMemory(i, 1 << 20);
        if (bytes.size() != e.size) __builtin_trap();
      } catch (CException* x) {
        x->Delete();
      }
      if (e.size > (1u << 20)) continue;  // a large entry costs time, not coverage
      char shown[300] = "";
      try {
        reader.ExtractToFolder(i, folder.c_str(), 4096, shown, sizeof shown);
      } catch (CException* x) {
        x->Delete();
      }
      if (shown[0]) AssertInside("ExtractToFolder", folder, shown, e.Coding());
    }
  } catch (CException* x) {
    x->Delete();
  }
  // Nothing beside the folder; then the folder is emptied for the next input.
  for (const fs::directory_entry& entry : fs::directory_iterator(root))
    if (entry.path().filename() != "install") {
      std::fprintf(stderr, "ExtractToFolder wrote %s outside the folder\n", entry.path().c_str());
      std::abort();
    }
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path(), ec);
  return 0;
}
