// The tray icon through Shell_NotifyIconA, in the first, 88-byte form of its data.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "client/engine/tray_icon.h"

TrayIcon trayIcon;

namespace {

// The first form of NOTIFYICONDATAA: a tip room of 64 bytes.
const DWORD FIRST_FORM_SIZE = 88;

NOTIFYICONDATAA Data(const TrayIcon& t, UINT flags) {
  NOTIFYICONDATAA d;
  std::memset(&d, 0, sizeof d);
  d.cbSize = FIRST_FORM_SIZE;
  d.hWnd = static_cast<HWND>(t.owner);
  d.uID = t.iconId;
  d.uFlags = flags;
  return d;
}

void PutTip(NOTIFYICONDATAA& d, const char* tip) {
  if (tip) CopyText(d.szTip, 64, tip);
}

}  // namespace

int TrayIcon::Add(u32 callbackMessage, void* icon, const char* tip) {
  NOTIFYICONDATAA d = Data(*this, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  d.uCallbackMessage = callbackMessage;
  d.hIcon = static_cast<HICON>(icon);
  PutTip(d, tip);
  Shell_NotifyIconA(NIM_ADD, &d);
  return 1;
}

int TrayIcon::SetTip(const char* tip) {
  NOTIFYICONDATAA d = Data(*this, NIF_TIP);
  PutTip(d, tip);
  Shell_NotifyIconA(NIM_MODIFY, &d);
  return 1;
}

int TrayIcon::Remove() {
  NOTIFYICONDATAA d = Data(*this, 0);
  Shell_NotifyIconA(NIM_DELETE, &d);
  return 1;
}
