// Parsing of the updater's command line.
#include "updater/command_line.h"

#include <cstring>

namespace {

// Reads a length of exactly three digits at text[at]; -1 when it is not there.
int ReadLength(const char* text, std::size_t length, std::size_t at) {
  if (length < at || length - at < 3) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

int ParseUpdaterParameters(const char* commandLine, char* url, char* version) {
  url[0] = 0;
  version[0] = 0;
  if (!commandLine) return 0;
  char line[kCommandLineRoom];
  std::size_t length = std::strlen(commandLine);
  if (length >= sizeof line) return 0;
  std::memcpy(line, commandLine, length + 1);

  // The parameters begin two characters after the first quote followed by a space.
  std::size_t at = length;
  for (std::size_t i = 0; i < length; ++i) {
    if (line[i] != '"') continue;
    if (i + 1 == length) return 0;
    if (line[i + 1] == ' ') {
      at = i + 2;
      break;
    }
  }

  int n = ReadLength(line, length, at);
  if (n < 0 || n >= static_cast<int>(kParameterRoom)) return 0;
  at += 3;
  if (length - at < static_cast<std::size_t>(n)) return 0;
  std::size_t urlAt = at;
  at += static_cast<std::size_t>(n);

  int m = ReadLength(line, length, at);
  if (m < 0 || m >= static_cast<int>(kParameterRoom)) return 0;
  at += 3;
  if (length - at != static_cast<std::size_t>(m)) return 0;  // runs past the end, or text follows

  std::memcpy(url, line + urlAt, static_cast<std::size_t>(n));
  url[n] = 0;
  std::memcpy(version, line + at, static_cast<std::size_t>(m));
  version[m] = 0;
  return 1;
}
