// The interface side, the tray icon and the clock of the engine for native test
// builds: the list rows, the status and credit controls and the tray do nothing;
// the clock is monotonic.
#include <chrono>

#include "client/engine/clock.h"
#include "client/engine/tray_icon.h"
#include "client/engine/ui_calls.h"

u32 PlatformClockMs() {
  using namespace std::chrono;
  return static_cast<u32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int SetDownloadRowIcon(u32, u32) { return -1; }
void RemoveDownloadRow(u32) {}
int SetUploadRowIcon(u32, u32) { return -1; }
void RemoveUploadRow(u32) {}
void RebuildDownloadList() {}
void SetStatusLineText(const char*) {}
void SetCreditText(const char*) {}
void SetSpeedIcon(u32) {}
void ShowCreditBalloon() {}
void* MainTabControl() { return nullptr; }

TrayIcon trayIcon;
int TrayIcon::Remove() { return 1; }
int TrayIcon::SetTip(const char*) { return 1; }

// The share-scan dialog's hand-over: no dialog.
void BeginScanProgress() {}
void PostScanFolder(const char*, int) {}
void PostScanEnd(int) {}
void RunScanDialog() {}
void* MainWindowHandle() { return nullptr; }
