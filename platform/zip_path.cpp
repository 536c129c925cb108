// Checks on archive entry names before anything is written.
#include "platform/zip_path.h"

#include <cstring>
#include <string>

#include "platform/windows_name.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int MakeEntryPath(const char* folder, const char* name, char* room, std::size_t size,
                  bool* isDirectory) {
  if (room && size) room[0] = 0;
  if (isDirectory) *isDirectory = false;
  if (!folder || !name || !room || size == 0 || folder[0] == 0) return 0;

  std::size_t nameLength = std::strlen(name);
  if (nameLength == 0 || IsSeparator(name[0])) return 0;
  bool directory = IsSeparator(name[nameLength - 1]);
  if (directory) --nameLength;  // the one trailing separator of a directory entry

  // Walk the components: each must be non-empty, not "." or "..", and without ':'.
  std::string relative;
  std::size_t start = 0;
  while (start <= nameLength) {
    std::size_t end = start;
    while (end < nameLength && !IsSeparator(name[end])) {
      if (name[end] == ':') return 0;
      ++end;
    }
    std::size_t length = end - start;
    if (length == 0) return 0;
    if (length == 1 && name[start] == '.') return 0;
    if (length == 2 && name[start] == '.' && name[start + 1] == '.') return 0;
    // Each component as Windows reads the bytes (code page 949): no device name,
    // no trailing dot or space, no half double-byte character.
    if (!IsSafeNameComponent(name + start, length)) return 0;
    if (!relative.empty()) relative += kPathSeparator;
    relative.append(name + start, length);
    start = end + 1;
  }

  std::string base = folder;
  if (!IsSeparator(base.back())) base += kPathSeparator;
  std::string full = base + relative;
  // The result must lie inside the folder, separator included in the comparison.
  if (full.compare(0, base.size(), base) != 0 || full.size() <= base.size()) return 0;
  if (full.size() + 1 > size) return 0;
  std::memcpy(room, full.c_str(), full.size() + 1);
  if (isDirectory) *isDirectory = directory;
  return 1;
}
