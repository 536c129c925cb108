// The client's dialogs and their procedures, and the share scan's hand-over of its
// progress to the scan dialog.
#include "client/ui/dialogs.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/portal.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"
#include "client/resources/resource.h"
#include "client/ui/main_window.h"

// Runs the client's dialogs and answers their messages. The Run functions block in a modal loop
// until the dialog's procedure calls EndDialog, while the connecting notice is modeless and is
// reached later through its handle. Login input is written straight into loginTarget, and the
// overwrite choice comes back as the dialog's result. A share scan crosses threads:
// BeginScanProgress resets the shared state first, then folders are handed over, and the end
// closes the dialog.
HWND connectingDialog = nullptr;
char overwriteQuestion[512] = "";

void PlaceDialog(HWND dialog, HWND insertAfter) {
  // A client rectangle starts at 0,0, so right and bottom are its width and height. With a
  // full-screen area of 1920 by 1040 and a client area of 400 by 300, the window goes to x = 960 -
  // 200 = 760 and y = 520 - 150 = 370.
  RECT r;
  GetClientRect(dialog, &r);
  int x = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - r.right / 2;
  int y = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - r.bottom / 2;
  SetWindowPos(dialog, insertAfter, x, y, 0, 0, SWP_NOSIZE);
}

int ReadLoginFields(HWND dialog) {
  // The limit of 14 counts the terminator, so at most 13 bytes are taken. An empty field puts the
  // focus on itself and returns 0, which keeps the dialog open.
  GetDlgItemTextA(dialog, 1003, loginTarget.loginId, 14);
  if (!loginTarget.loginId[0]) {
    SetFocus(GetDlgItem(dialog, 1003));
    return 0;
  }
  GetDlgItemTextA(dialog, 1004, loginTarget.loginPassword, 14);
  if (!loginTarget.loginPassword[0]) {
    SetFocus(GetDlgItem(dialog, 1004));
    return 0;
  }
  return 1;
}

static void SubmitLogin(HWND dialog) {
  if (!ReadLoginFields(dialog)) return;
  EndDialog(dialog, 0);
  // EndDialog only marks the dialog as finished; its window lives until the procedure returns, so
  // the check boxes can still be read here.
  SetLoginChoices(IsDlgButtonChecked(dialog, 1014) == BST_CHECKED, IsDlgButtonChecked(dialog, 1015) == BST_CHECKED);
  SaveSettings();
}

INT_PTR CALLBACK LoginDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PlaceDialog(dialog, HWND_TOP);
      if (IsSaveCredentialsOn()) {
        SetDlgItemTextA(dialog, 1003, loginTarget.loginId);
        SetDlgItemTextA(dialog, 1004, loginTarget.loginPassword);
        CheckDlgButton(dialog, 1014, BST_CHECKED);
      }
      CheckDlgButton(dialog, 1015, IsAutoLoginOn() ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      // A click has notification code 0, so the whole wParam equals the control's id. IDOK also
      // comes from the Enter key, and it submits only while the focus is in one of the two edit
      // fields.
      if (wParam == IDOK) {
        HWND focus = GetFocus();
        if (focus == GetDlgItem(dialog, 1003) || focus == GetDlgItem(dialog, 1004)) SubmitLogin(dialog);
      } else if (wParam == 1007) {
        SubmitLogin(dialog);
      } else if (wParam == IDCANCEL || wParam == 1008) {
        EndDialog(dialog, 0);
        SendMessageA(mainWindow, WM_DESTROY, 0, 0);
      } else if (wParam == 1009) {
        char url[512];
        PortalUrl(url, sizeof url, "m_member/join.html");
        ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void RunLoginDialog() {
  DrawHeldListsNow();
  DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_LOGIN), mainWindow, LoginDlgProc, 0);
}

// The scan's hand-over: the scan thread only copies its texts under a lock; the
// dialog takes the latest of them on a short timer, so a folder costs the scan no
// message and the dialog no redraw that nobody could see. The end is posted.
const UINT WM_SCAN_END = WM_APP + 2;
const UINT_PTR SCAN_TEXT_TIMER = 1;
const UINT SCAN_TEXT_MS = 40;

// Guards the folder text, the count, the serial, the end flag and shareIndex.scanDialog.
// shownSerial needs no lock, as only the dialog's own procedure and its helper use it.
static CRITICAL_SECTION scanLock;
static bool scanLockReady = false;
static HANDLE scanDialogOpened = nullptr;  // set while the dialog is open
static char scanFolderText[260];
static int scanFileCount = 0;
static u32 scanTextSerial = 0;  // counts the folders handed over
static bool scanEnded = false;
static u32 shownSerial = 0;  // the last hand-over the dialog shows

static void EnsureScanLock() {
  if (!scanLockReady) {
    InitializeCriticalSection(&scanLock);
    // Manual reset: once the dialog is open, each wait returns at once until ResetEvent is called.
    scanDialogOpened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    scanLockReady = true;
  }
}

// Has to run before the first PostScanFolder or PostScanEnd, since those enter the lock without
// creating it. Clearing scanEnded matters too: an end left from an earlier scan would close the
// next dialog as soon as it opened.
void BeginScanProgress() {
  EnsureScanLock();
  EnterCriticalSection(&scanLock);
  scanEnded = false;
  scanFolderText[0] = 0;
  scanFileCount = 0;
  scanTextSerial = 0;
  shareIndex.scanDialog = nullptr;
  if (scanDialogOpened) ResetEvent(scanDialogOpened);
  LeaveCriticalSection(&scanLock);
}

void WaitForScanDialog(unsigned ms) {
  if (scanDialogOpened)
    WaitForSingleObject(scanDialogOpened, ms);
  else
    Sleep(ms);
}

// Each call overwrites the one before. If the serial goes from 10 to 60 between two timer ticks,
// the dialog draws only the 60th folder.
void PostScanFolder(const char* folder, int fileCount) {
  EnterCriticalSection(&scanLock);
  CopyText(scanFolderText, folder ? folder : "");
  scanFileCount = fileCount;
  ++scanTextSerial;
  LeaveCriticalSection(&scanLock);
}

void PostScanEnd(int fileCount) {
  EnterCriticalSection(&scanLock);
  scanFileCount = fileCount;
  scanEnded = true;
  // The flag is set and the handle read under one lock, and WM_INITDIALOG stores the handle and
  // reads the flag under the same lock. Whichever side comes second sees the other's value and
  // posts the end, so it is neither lost nor posted twice.
  HWND dialog = static_cast<HWND>(shareIndex.scanDialog);
  LeaveCriticalSection(&scanLock);
  if (dialog) PostMessageA(dialog, WM_SCAN_END, 0, 0);
}

static void ShowScanCount(HWND dialog) {
  char text[64];
  EnterCriticalSection(&scanLock);
  std::snprintf(text, sizeof text, "파일수 : %d", scanFileCount);
  LeaveCriticalSection(&scanLock);
  // The text is set after the lock is released, so the scan thread never waits for the control to
  // redraw.
  SetDlgItemTextA(dialog, 1010, text);
}

// The folder and count of the latest hand-over, when the dialog does not show it yet.
static void ShowLatestScanFolder(HWND dialog) {
  char folder[260];
  EnterCriticalSection(&scanLock);
  u32 serial = scanTextSerial;
  std::memcpy(folder, scanFolderText, sizeof folder);
  LeaveCriticalSection(&scanLock);
  if (serial == shownSerial) return;
  shownSerial = serial;
  SetDlgItemTextA(dialog, 1008, folder);
  ShowScanCount(dialog);
}

// The end message is the only way out: WM_COMMAND is not handled, so Escape does not close the
// dialog.
INT_PTR CALLBACK ScanProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    EnsureScanLock();
    EnterCriticalSection(&scanLock);
    shareIndex.scanDialog = dialog;
    bool ended = scanEnded;
    LeaveCriticalSection(&scanLock);
    SetEvent(scanDialogOpened);
    PlaceDialog(dialog, HWND_TOP);
    // Serial 0 means nothing was handed over yet, so folders posted before the dialog opened are
    // shown at once.
    shownSerial = 0;
    ShowLatestScanFolder(dialog);
    SetTimer(dialog, SCAN_TEXT_TIMER, SCAN_TEXT_MS, nullptr);
    if (ended) PostMessageA(dialog, WM_SCAN_END, 0, 0);
    return TRUE;
  }
  if (message == WM_TIMER && wParam == SCAN_TEXT_TIMER) {
    ShowLatestScanFolder(dialog);
    return TRUE;
  }
  if (message == WM_SCAN_END) {
    KillTimer(dialog, SCAN_TEXT_TIMER);
    ShowLatestScanFolder(dialog);
    // PostScanEnd changes the count but not the serial, so ShowLatestScanFolder alone could leave
    // an older count on display.
    ShowScanCount(dialog);
    EnterCriticalSection(&scanLock);
    shareIndex.scanDialog = nullptr;
    LeaveCriticalSection(&scanLock);
    // Without this a later WaitForScanDialog could return for a dialog that is already closed.
    ResetEvent(scanDialogOpened);
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

void RunScanDialog() {
  DrawHeldListsNow();
  DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_SCAN), mainWindow, ScanProgressDlgProc, 0);
}

INT_PTR CALLBACK OverwriteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PlaceDialog(dialog, HWND_TOP);
      // The first choice is preset, so confirming without a change returns 1.
      CheckRadioButton(dialog, 1011, 1012, 1011);
      SetDlgItemTextA(dialog, 1013, overwriteQuestion);
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK) EndDialog(dialog, IsDlgButtonChecked(dialog, 1011) == BST_CHECKED ? 1 : 2);
      if (wParam == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// EnqueueDownload fills overwriteQuestion just before this call; on 1 it deletes the partial file,
// on 2 it keeps it, and on 0 it skips the file.
int RunOverwriteDialog() {
  DrawHeldListsNow();
  return static_cast<int>(
      DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_OVERWRITE), mainWindow, OverwriteDlgProc, 0));
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PlaceDialog(dialog, HWND_TOP);
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void RunAboutDialog() {
  DrawHeldListsNow();
  DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_ABOUT), mainWindow, AboutDlgProc, 0);
}

INT_PTR CALLBACK ConnectingDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The other dialogs use HWND_TOP; topmost keeps this one above ordinary windows even when they
    // are activated.
    PlaceDialog(dialog, HWND_TOPMOST);
    return TRUE;
  }
  return FALSE;
}

void ShowConnectingDialog() {
  connectingDialog =
      CreateDialogParamA(moduleInstance, MAKEINTRESOURCEA(IDD_CONNECTING), mainWindow, ConnectingDlgProc, 0);
  ShowWindow(connectingDialog, SW_SHOW);
}

void CloseConnectingDialog() {
  if (connectingDialog) EndDialog(connectingDialog, 0);
}

// Under Wine the notice, made while its owner was still hidden, can end up below the
// owner once the owner is shown: put it on top again, and paint it now, since the
// version check's fetch holds the thread before its paint messages would come.
void RaiseConnectingDialog() {
  if (!connectingDialog || !IsWindowVisible(connectingDialog)) return;
  ShowWindow(connectingDialog, SW_HIDE);
  // The flags make the zero position and size ignored, so the notice stays centred, and it is
  // shown again without taking the activation.
  SetWindowPos(connectingDialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RedrawWindow(connectingDialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
