// Reading the version file and building the updater's parameters.
#include "client/engine/version_file.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes the next line into a room of `room` bytes; false when it does not fit.
bool TakeLine(const char*& p, const char* end, char* out, size_t room) {
  size_t n = 0;
  // A NUL ends the line but is not consumed, so every later call stops at it again and yields an
  // empty line.
  while (p < end && *p != '\r' && *p != 0) {
    // One byte stays reserved for the NUL: a room of 32 takes 31 characters.
    if (n + 1 >= room) return false;
    out[n++] = *p++;
  }
  out[n] = 0;
  if (p < end && *p == '\r') {
    ++p;
    if (p < end) ++p;  // the byte after the CR
  }
  return true;
}

}  // namespace

VersionVerdict ParseVersionFile(const char* data, size_t size, u16 ownVersion, VersionInfo& out) {
  std::memset(&out, 0, sizeof out);
  if (!data) return VERSION_UNREADABLE;
  if (size > VERSION_FILE_MAX) size = VERSION_FILE_MAX;
  const char* p = data;
  const char* end = data + size;

  if (!TakeLine(p, end, out.versionText, sizeof out.versionText)) return VERSION_UNREADABLE;
  u64 value = 0;
  for (const char* d = out.versionText; *d; ++d) {
    if (*d < '0' || *d > '9') return VERSION_UNREADABLE;
    value = value * 10 + static_cast<u32>(*d - '0');
    // Checked after each digit, so value stays far below the range of u64 however many digits
    // follow.
    if (value > 0x7FFFFFFFu) return VERSION_UNREADABLE;
  }
  out.version = static_cast<u16>(value & 0xFFFF);
  if (out.versionText[0] == '0') return VERSION_MAINTENANCE;

  if (!TakeLine(p, end, out.serverHost, sizeof out.serverHost)) return VERSION_UNREADABLE;
  if (out.version == ownVersion) return VERSION_CURRENT;
  if (!TakeLine(p, end, out.packageLocation, sizeof out.packageLocation)) return VERSION_UNREADABLE;
  return VERSION_UPDATE;
}

int BuildUpdaterParameters(const char* packageLocation, const char* versionText, char* out, size_t room) {
  size_t a = std::strlen(packageLocation), b = std::strlen(versionText);
  // %03u sets only a minimum width, so a length of 1000 would take four digits and shift the text
  // after it. "ab" and "12" give "002ab00212".
  if (a > 999 || b > 999) return 0;
  int n = std::snprintf(out, room, "%03u%s%03u%s", static_cast<unsigned>(a), packageLocation,
                        static_cast<unsigned>(b), versionText);
  // snprintf returns the length the whole text needs, so a result equal to room already means that
  // it was cut.
  return n >= 0 && static_cast<size_t>(n) < room;
}
