// Flushing and replacing a stored file on Windows.
#include <windows.h>
#include <io.h>

#include "client/engine/stored_file.h"

int FlushStoredFile(std::FILE* f) {
  if (std::fflush(f) != 0) return 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) ? 1 : 0;
}

int ReplaceStoredFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}
