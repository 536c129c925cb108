// Stand-in for the tray icon wrapper.
#include "client/engine/tray_icon.h"

TrayIcon trayIcon;

int TrayIcon::Remove() { return 1; }
int TrayIcon::SetTip(const char*) { return 1; }
