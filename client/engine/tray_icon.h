// The tray icon wrapper.
#pragma once
#include "client/engine/types.h"

class TrayIcon {
 public:
  int Remove();
  int SetTip(const char* tip);
  void* owner = nullptr;
  u32 iconId = 0;
};
extern TrayIcon trayIcon;
