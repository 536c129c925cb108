// Directory test over Win32: whether a folder exists and may be entered,
// without changing the process's current directory.
#include <windows.h>

#include <cstring>

#include "client/engine/helpers.h"
#include "client/engine/message_window_win.h"

int DirectoryExists(const char* path) {
  if (!path || !path[0] || !std::strcmp(path, ".") || !std::strcmp(path, "..")) return 0;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  // A folder one may make current must be traversable.
  HANDLE h = CreateFileA(path, FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}

HWND CreateMessageOnlyWindow(const char* className, WNDPROC proc) {
  WNDCLASSA c = {};
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = className;
  RegisterClassA(&c);
  return CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}
