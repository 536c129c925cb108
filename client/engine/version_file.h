// The version file "download/pindo.ini": the current version, the central server's
// address and the update package's location.
#pragma once
#include "client/engine/types.h"

const size_t VERSION_FILE_MAX = 1024;

enum VersionVerdict {
  VERSION_UNREADABLE = 0,  // not fetched, or malformed: "서버접속에 실패했습니다."
  VERSION_CURRENT,         // the client's own version
  VERSION_MAINTENANCE,     // line 1 begins with "0": maintenance until `version` o'clock
  VERSION_UPDATE,          // another version: hand over to the updater
};

struct VersionInfo {
  char versionText[32];     // line 1, at most 31 characters
  char serverHost[16];      // line 2, at most 15 characters
  char packageLocation[160];  // line 3, at most 159 characters
  u16 version;              // low 16 bits of line 1's number
};

// Reads the bytes fetched (at most the first 1024 count). Lines end with CR and the
// byte after each CR is skipped; the last line may end with the data. A line longer
// than its room, a line 1 that is not all digits, or a number beyond the range of a
// 32-bit int makes the file unreadable.
VersionVerdict ParseVersionFile(const char* data, size_t size, u16 ownVersion, VersionInfo& out);

// The updater's parameters: "%03d%s%03d%s" of the package location and the version text.
// 0 when they do not fit the room.
int BuildUpdaterParameters(const char* packageLocation, const char* versionText, char* out, size_t room);
