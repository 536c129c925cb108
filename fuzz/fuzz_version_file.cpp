// The version file fetched at start, and the updater parameters made from it.
#include <cstring>
#include <string>

#include "client/engine/version_file.h"
#include "fuzz/fuzz_common.h"
#include "updater/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 2) return 0;
  u16 own = static_cast<u16>(data[0] | data[1] << 8);
  VersionInfo info;
  std::memset(&info, 0xAA, sizeof info);
  VersionVerdict v = ParseVersionFile(reinterpret_cast<const char*>(data + 2), size - 2, own, info);
  if (v == VERSION_UNREADABLE) return 0;
  if (!std::memchr(info.versionText, 0, sizeof info.versionText) || !std::memchr(info.serverHost, 0, sizeof info.serverHost) ||
      !std::memchr(info.packageLocation, 0, sizeof info.packageLocation))
    __builtin_trap();  // a text left without its NUL
  char params[512];
  if (BuildUpdaterParameters(info.packageLocation, info.versionText, params, sizeof params)) {
    // The updater reads back what the client wrote.
    std::string line = "\"PDUpdate5.exe\" " + std::string(params);
    char url[kParameterRoom], version[kParameterRoom];
    if (!ParseUpdaterParameters(line.c_str(), url, version) || std::strcmp(url, info.packageLocation) != 0 ||
        std::strcmp(version, info.versionText) != 0)
      __builtin_trap();
  }
  return 0;
}
