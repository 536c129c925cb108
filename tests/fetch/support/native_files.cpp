// The platform's rename for the native test build; paths come with backslashes.
#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "client/engine/download_side.h"

// Does the work of the platform's file calls on other systems: each function turns the backslashes
// of its paths into slashes with Local, asks the C library, and answers with the platform's error
// number, 0 for success, or with a yes/no value.
static std::string Local(const char* path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

u32 RenameDownloadFile(const char* from, const char* to) {
  struct stat st;
  // Checked before renaming, because std::rename on these systems would silently replace an
  // existing file.
  if (stat(Local(to).c_str(), &st) == 0) return 183;  // the platform's "already exists"
  if (std::rename(Local(from).c_str(), Local(to).c_str()) == 0) return 0;
  return errno == ENOENT ? 2 : 5;
}

u32 DeleteDownloadFile(const char* path) { return std::remove(Local(path).c_str()) == 0 ? 0 : 2; }

int DownloadFolderExists(const char* path) {
  struct stat st;
  return stat(Local(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int DownloadFileExists(const char* path) {
  struct stat st;
  return stat(Local(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif
