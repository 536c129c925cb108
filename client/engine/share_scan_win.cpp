// The Win32 side of the share scan: folder listings, the scan thread, and the scan
// dialog opened from a posted message instead of inside a tick.
#include <windows.h>

#include <cstdio>

#include "client/engine/app_state.h"
#include "client/engine/message_window_win.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"

static int ListFolder(const char* path, ShareListVisit visit, void* context) {
  char pattern[1100];
  int n = std::snprintf(pattern, sizeof pattern, "%s\\*.*", path);
  if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) return 0;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    found.cFileName[MAX_PATH - 1] = 0;
    ShareListEntry e;
    e.name = found.cFileName;
    e.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = (static_cast<u64>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    if (!visit(context, e)) break;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return 1;
}

static DWORD WINAPI ScanThreadEntry(LPVOID) { return ShareScanThread(nullptr); }

static void* StartScanThread() {
  HANDLE thread = CreateThread(nullptr, 0, ScanThreadEntry, nullptr, 0, nullptr);
  return thread;
}

// The scan thread's only pause is its wait for the dialog: it ends as soon as the
// dialog has opened rather than at the next poll.
static void Pause(u32 ms) { WaitForScanDialog(ms); }

ShareScanOps DefaultShareScanOps() {
  ShareScanOps ops = {ListFolder, StartScanThread, Pause};
  return ops;
}

static bool scanDialogOpen = false;
// What waits for the open dialog's end: at most a few distinct steps.
static void (*waitingAfterScan[4])() = {};

static void RunWaitingAfterScan() {
  // A tick may have reached the exit while the dialog was open: nothing follows it.
  if (IsExiting()) return;
  for (auto& f : waitingAfterScan) {
    void (*run)() = f;
    f = nullptr;
    if (run) run();
  }
}

void RunShareScanDialog() {
  if (scanDialogOpen) return;
  scanDialogOpen = true;
  RunScanDialog();
  scanDialogOpen = false;
  shareScanRunning = 0;
  if (shareIndex.scanThread) {
    CloseHandle(static_cast<HANDLE>(shareIndex.scanThread));
    shareIndex.scanThread = nullptr;
  }
  RunWaitingAfterScan();
}

int StopShareScan(u32 ms) {
  if (!shareScanThreadLive) return 1;
  shareScanStop = 1;
  HANDLE thread = static_cast<HANDLE>(shareIndex.scanThread);
  if (thread) WaitForSingleObject(thread, ms);
  return shareScanThreadLive ? 0 : 1;
}

// Runs afterScan once no scan dialog is open any more.
static void AfterScanDialog(void (*afterScan)()) {
  if (!afterScan) return;
  if (!scanDialogOpen) {
    afterScan();
    return;
  }
  for (auto& f : waitingAfterScan) {
    if (f == afterScan) return;
    if (!f) {
      f = afterScan;
      return;
    }
  }
}

// A message-only window of its own receives the posted request, so the dialog's
// modal loop runs from the message loop and not inside the tick's handler.
const UINT WM_OPEN_SCAN_DIALOG = WM_APP + 40;
static HWND scanPostWindow = nullptr;

static LRESULT CALLBACK ScanPostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_OPEN_SCAN_DIALOG) {
    RunShareScanDialog();
    if (!IsExiting()) AfterScanDialog(reinterpret_cast<void (*)()>(lParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ShowShareScanDialogLater(void (*afterScan)()) {
  if (!scanPostWindow) scanPostWindow = CreateMessageOnlyWindow("PindoScanPost", ScanPostProc);
  if (!scanPostWindow || !PostMessageA(scanPostWindow, WM_OPEN_SCAN_DIALOG, 0, reinterpret_cast<LPARAM>(afterScan))) {
    // Without the window the dialog runs at once, as before.
    RunShareScanDialog();
    if (!IsExiting()) AfterScanDialog(afterScan);
  }
}
