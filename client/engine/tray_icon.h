// The tray icon wrapper: the client's one icon in the notification area.
#pragma once
#include "client/engine/types.h"

class TrayIcon {
 public:
  // icon: an HICON. Tips longer than 63 bytes are cut.
  int Add(u32 callbackMessage, void* icon, const char* tip);
  int SetTip(const char* tip);
  int Remove();
  void* owner = nullptr;  // HWND of the window that gets the callback message
  u32 iconId = 0;
};
extern TrayIcon trayIcon;
