// Flushing and replacing a stored file in the native test builds.
#include <unistd.h>

#include <cstdio>

#include "client/engine/stored_file.h"

int FlushStoredFile(std::FILE* f) { return std::fflush(f) == 0 && fsync(fileno(f)) == 0 ? 1 : 0; }

int ReplaceStoredFile(const char* from, const char* to) { return std::rename(from, to) == 0 ? 1 : 0; }
