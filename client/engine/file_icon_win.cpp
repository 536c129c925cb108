// File-type icons of the shell's small system image list.
#include <windows.h>
#include <shellapi.h>

#include "client/engine/ui_calls.h"

u16 LookUpFileIcon(const char* name) {
  SHFILEINFOA info;
  ZeroMemory(&info, sizeof info);
  SHGetFileInfoA(name, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                 SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return static_cast<u16>(info.iIcon);
}
