// The updater's command line: the quoted program, then two texts after their lengths.
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "updater/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();  // as the system hands it: up to the first NUL
  char url[kParameterRoom + 16], version[kParameterRoom + 16];
  std::memset(url, 0x55, sizeof url);
  std::memset(version, 0x55, sizeof version);
  if (ParseUpdaterParameters(line.c_str(), url, version)) {
    // Both texts end inside their rooms and come from the line.
    const void* urlEnd = std::memchr(url, 0, kParameterRoom);
    const void* versionEnd = std::memchr(version, 0, kParameterRoom);
    if (!urlEnd || !versionEnd) __builtin_trap();
    if (line.find(url) == std::string::npos || line.find(version) == std::string::npos) __builtin_trap();
  }
  // Nothing is written past the rooms.
  for (size_t i = kParameterRoom; i < sizeof url; ++i)
    if (static_cast<u8>(url[i]) != 0x55 || static_cast<u8>(version[i]) != 0x55) __builtin_trap();
  return 0;
}
