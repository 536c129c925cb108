// The updater's command line: the quoted program path, one space, then the
// package location and the version, each after its length in three digits.
#pragma once
#include <cstddef>

constexpr std::size_t kCommandLineRoom = 512;
constexpr std::size_t kParameterRoom = 256;

// Fills url and version (rooms of kParameterRoom bytes). 1 when the line is well
// formed: each length exactly three digits, 000 to 255, its text inside the line,
// and nothing after the version. A line of kCommandLineRoom characters or more is
// malformed.
int ParseUpdaterParameters(const char* commandLine, char* url, char* version);
