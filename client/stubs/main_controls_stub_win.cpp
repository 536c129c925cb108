// Stand-in for the main window's own controls: the status line, the credit text,
// icon and balloon are not built yet; the tab control is the main window's global.
#include "client/engine/ui_calls.h"
#include "client/ui/main_window.h"

void SetStatusLineText(const char*) {}
void SetCreditText(const char*) {}
void SetSpeedIcon(u32) {}
void ShowCreditBalloon() {}
void* MainTabControl() { return tabControl; }
