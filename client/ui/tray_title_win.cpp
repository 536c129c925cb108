// The tray icon's mouse messages and the personal server's title.
#include <windows.h>

#include <cstring>

#include "client/engine/edit_box.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/resources/resource.h"
#include "client/ui/main_window.h"
#include "client/ui/ui_handlers.h"

// Brings the main window back on a double-click of the tray icon, opens a menu at the cursor on a
// right press, and takes an edited server title through the word masks into the settings.
void OnTrayNotify(LPARAM mouseMessage) {
  if (mouseMessage == WM_LBUTTONDBLCLK) {
    ShowWindow(mainWindow, SW_SHOW);
    ShowWindow(mainWindow, SW_RESTORE);
    SetForegroundWindow(mainWindow);
  } else if (mouseMessage == WM_RBUTTONDOWN) {
    HMENU menu = LoadMenuA(moduleInstance, MAKEINTRESOURCEA(IDM_TRAY));
    if (!menu) return;
    POINT at = {};
    GetCursorPos(&at);
    // A popup menu closes on a click elsewhere only while its owner is the foreground window, so
    // this comes before TrackPopupMenu.
    SetForegroundWindow(mainWindow);
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, at.x, at.y, 0, mainWindow, nullptr);
    SetForegroundWindow(mainWindow);
    DestroyMenu(menu);
  }
}

void SaveServerTitle() {
  if (!serverTitleEdit.window) return;
  char text[SERVER_TITLE_MAX] = {};
  serverTitleEdit.GetText(text, sizeof text);
  text[sizeof text - 1] = 0;
  if (std::strcmp(text, settings.serverTitle) == 0) return;
  // An emptied box stores the default title; both masks then work on the stored copy, before
  // SaveSettings.
  CopyText(settings.serverTitle, text[0] ? text : "제 서버입니다.");
  settings.serverTitle[SERVER_TITLE_MAX] = 0;
  MaskForbiddenWords(settings.serverTitle);
  MaskBlockedWords(settings.serverTitle);
  SaveSettings();
}
