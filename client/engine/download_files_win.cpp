// Renaming a finished download.
#include <windows.h>

#include "client/engine/download_side.h"

u32 RenameDownloadFile(const char* from, const char* to) {
  return MoveFileA(from, to) ? 0 : GetLastError();
}
