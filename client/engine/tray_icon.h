// The tray icon wrapper.
#pragma once
#include "client/engine/types.h"

class TrayIcon {
 public:
  int Remove();
  void* owner = nullptr;
  u32 iconId = 0;
};
extern TrayIcon trayIcon;
