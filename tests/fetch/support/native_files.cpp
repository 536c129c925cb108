// The platform's rename for the native test build.
#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "client/engine/download_side.h"

u32 RenameDownloadFile(const char* from, const char* to) {
  struct stat st;
  if (stat(to, &st) == 0) return 183;  // the platform's "already exists"
  if (std::rename(from, to) == 0) return 0;
  return errno == ENOENT ? 2 : 5;
}
#endif
