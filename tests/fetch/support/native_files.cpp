// The platform's rename for the native test build; paths come with backslashes.
#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "client/engine/download_side.h"

static std::string Local(const char* path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

u32 RenameDownloadFile(const char* from, const char* to) {
  struct stat st;
  if (stat(Local(to).c_str(), &st) == 0) return 183;  // the platform's "already exists"
  if (std::rename(Local(from).c_str(), Local(to).c_str()) == 0) return 0;
  return errno == ENOENT ? 2 : 5;
}
#endif
