// The files of a download: renaming the finished file, deleting and testing a partial
// one, and whether the download folder is there.
#include <windows.h>

#include "client/engine/download_side.h"
#include "client/engine/helpers.h"

u32 RenameDownloadFile(const char* from, const char* to) {
  return MoveFileA(from, to) ? 0 : GetLastError();
}

u32 DeleteDownloadFile(const char* path) { return DeleteFileA(path) ? 0 : GetLastError(); }

int DownloadFolderExists(const char* path) { return DirectoryExists(path); }

int DownloadFileExists(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
