// Stand-ins for the parts of the interface not built yet: the controls of the
// pages, their handlers, and the dialogs.
#include <windows.h>

#include "client/engine/ui_calls.h"
#include "client/ui/main_window.h"
#include "client/ui/ui_handlers.h"

void ClearSplitterDrag() {}
void SetAutoLoginMenuCheck(int checked) {
  HMENU menu = GetMenu(mainWindow);
  if (menu) CheckMenuItem(menu, 40004, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void OnMouseMove() {}
void OnLeftButtonDown() {}
void OnLeftButtonUp() {}
void OnRightButtonDown() {}
void OnMainMove() {}
void OnMainSize(int, int) {}
void OnMainPaint() {}
void OnDrawItem(DRAWITEMSTRUCT*) {}
void OnMainCommand(HWND window, WPARAM wParam) {
  // Until the main commands exist: "닫기" hides the window, as the close box does.
  if (LOWORD(wParam) == 40006) SendMessageA(window, WM_CLOSE, 0, 0);
}
void OnPageCommand(WPARAM) {}
void OnTrayNotify(LPARAM) {}
void BrowseSelectedServer() {}
void BrowseSelectedFriend() {}
void ResendSelectedDownloads() {}
void DownloadSelected(int, const char*) {}
