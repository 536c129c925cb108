// The main window brought forward for what the central server reports.
#include <windows.h>

#include "client/engine/ui_calls.h"

void BringMainWindowForward() {
  HWND window = static_cast<HWND>(MainWindowHandle());
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

void ShowMainWindowRestored() {
  HWND window = static_cast<HWND>(MainWindowHandle());
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_RESTORE);
}
