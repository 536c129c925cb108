// PDUpdate: parse the command line, ask for the package's size, run the download
// dialog with its worker, then record the version and start the client again.
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <process.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/internet_session.h"
#include "updater/banner.h"
#include "updater/command_line.h"
#include "updater/progress_text.h"
#include "updater/resources/resource.h"
#include "updater/updater_state.h"

namespace {

constexpr char kVersionKey[] = "Software\\DrovaskGame\\Pindo";
// How long a cancelled download's worker is waited for before the process ends
// (the signature's request, say, is not ended by the cancel, only by its bound).
constexpr DWORD kCancelledWorkerWait = 2000;
// The cancel question is open (one at a time).
bool asking = false;

int ParseUpdaterCommandLine() {
  if (!ParseUpdaterParameters(GetCommandLineA(), packageUrl, newVersion)) return 0;
  lstrcpyA(archiveName, "temp.zip");
  DWORD length = GetCurrentDirectoryA(sizeof targetFolder, targetFolder);
  return length != 0 && length < sizeof targetFolder;
}

// The answer is kept, unread, for the worker to download the package from.
int QueryUpdateSize() {
  CInternetSession* session = nullptr;
  CHttpFile* file = nullptr;
  try {
    session = OpenPackageSession();
    packageSize = 0;
    DeleteFileA("temp.zip");
    packageAskedAt = timeGetTime();
    file = session->OpenURL(packageUrl, 1, kPackageOpenFlags);
    // Only a found package has a size: an error page is not the package.
    if (file->GetStatusCode() == 200) packageSize = file->GetLength();
  } catch (CException* e) {
    e->Delete();
    packageSize = 0;
  }
  if (packageSize == 0) {
    delete file;
    delete session;
    return 0;
  }
  packageSession = session;
  packageAnswer = file;
  return 1;
}

// Frees the size query's answer when no worker took it over.
void DropPackageAnswer() {
  delete packageAnswer;
  packageAnswer = nullptr;
  delete packageSession;
  packageSession = nullptr;
}

void PlaceDialog(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  int left = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - (client.right - client.left) / 2;
  int top = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - (client.bottom - client.top) / 2;
  SetWindowPos(dialog, HWND_TOPMOST, left, top, 0, 0, SWP_NOSIZE);
}

INT_PTR CALLBACK PreparingDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    PlaceDialog(dialog);
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK ConfirmCancelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PlaceDialog(dialog);
      SetDlgItemTextA(dialog, 1002, "게임 프로그램의 업데이트를 취소하시겠습니까?");
      // Shown at once: a modal dialog waits for an idle queue to show itself, and the
      // worker's updates keep the queue busy for the whole download.
      ShowWindow(dialog, SW_SHOW);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        continueUpdate = 0;
        AbortDownload();
        EndDialog(dialog, IDOK);
        EndDialog(downloadDialog, IDCANCEL);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK DownloadDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      PlaceDialog(dialog);
      FitBannerToArea(dialog, moduleInstance);
      SendDlgItemMessageA(dialog, 1000, PBM_SETRANGE32, 0, 200);
      downloadDialog = dialog;
      workerThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, UpdateWorkerThread, nullptr, 0, nullptr));
      if (!workerThread) {
        updateResult = UPD_DOWNLOAD_FAILED;
        EndDialog(dialog, IDABORT);
        return TRUE;
      }
      SetWindowTextA(dialog, "Pindo 인스톨 마법사");
      SetDlgItemTextA(dialog, 1002, "Pindo 업데이트파일을 받는 중입니다.");
      SetDlgItemTextA(dialog, 1003, packageUrl);
      char text[128];
      FormatStartText(text, sizeof text, packageSize);
      SetDlgItemTextA(dialog, 1004, text);
      SetDlgItemTextA(dialog, 1005, "");
      SetDlgItemTextA(dialog, 1006, "");
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == 1001) {
        // Owned by this dialog, which stays disabled meanwhile: one question at a time.
        if (asking) return TRUE;
        asking = true;
        DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_CONFIRM_CANCEL), dialog, ConfirmCancelDlgProc, 0);
        asking = false;
        return TRUE;
      }
      break;
    case WM_END_DOWNLOAD_DIALOG:
      EndDialog(dialog, IDOK);
      return TRUE;
    case WM_SHOW_RECEIVED:
      ShowReceived(message);
      return TRUE;
    case WM_TIMER:
      if (wParam != 1) break;
      ShowReceived(message);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK ErrorDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PlaceDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Waits for the worker while still carrying out the messages it sends. After a
// confirmed cancel the download has been ended and the worker comes back at once;
// should it not, the process does not wait past a bound, unless the worker already
// writes into the install folder.
void WaitForWorker() {
  if (!workerThread) return;
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD wait = INFINITE;
    if (continueUpdate.load() == 0 && installStarted.load() == 0) {
      DWORD waited = GetTickCount() - started;
      if (waited >= kCancelledWorkerWait) {
        // The partial archive goes when the process ends and closes it.
        SetFileAttributesA(archiveName, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(archiveName);
        return;
      }
      wait = kCancelledWorkerWait - waited;
    }
    DWORD status = MsgWaitForMultipleObjects(1, &workerThread, FALSE, wait, QS_ALLINPUT);
    if (status == WAIT_TIMEOUT) continue;
    if (status != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  CloseHandle(workerThread);
  workerThread = nullptr;
}

void RecordVersion() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(newVersion),
                 static_cast<DWORD>(lstrlenA(newVersion) + 1));
  RegCloseKey(key);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (!ParseUpdaterCommandLine()) {
    MessageBoxA(nullptr, "프로그램 오류 입니다.", "에러", MB_OK);
    return 0;
  }
  moduleInstance = instance;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  preparingDialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PREPARING), nullptr, PreparingDlgProc, 0);
  if (preparingDialog) {
    ShowWindow(preparingDialog, SW_SHOW);
    UpdateWindow(preparingDialog);
  }
  int sized = QueryUpdateSize();
  // The preparing window is modeless: it is destroyed, not ended.
  if (preparingDialog) DestroyWindow(preparingDialog);
  preparingDialog = nullptr;
  if (!sized) {
    MessageBoxA(nullptr, "Pindo 업데이트파일을 찾을 수 없습니다.", "에러", MB_OK);
    return 0;
  }

  continueUpdate = 1;
  updateResult = UPD_DONE;
  INT_PTR shown = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_DOWNLOAD), nullptr, DownloadDlgProc, 0);
  if (shown == -1 || !workerThread) {
    updateResult = UPD_DOWNLOAD_FAILED;
    if (!workerThread) DropPackageAnswer();
  }
  WaitForWorker();

  if (continueUpdate.load() != 1) return 0;
  if (updateResult.load() != UPD_DONE) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_ERROR), nullptr, ErrorDlgProc, 0);
    return 0;
  }
  RecordVersion();
  ShellExecuteA(nullptr, "open", "Pindo.exe", nullptr, nullptr, SW_SHOWNORMAL);
  return 1;
}
