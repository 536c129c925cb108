// The client's five dialogs: login, share scan, overwrite question, about and the
// connecting notice.
#pragma once
#include <windows.h>

extern HWND connectingDialog;
// Filled by the caller before the overwrite dialog opens.
extern char overwriteQuestion[512];

INT_PTR CALLBACK LoginDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ScanProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK OverwriteDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConnectingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ReadLoginFields(HWND dialog);

// Centres a dialog's client-size rectangle on the full-screen area.
void PlaceDialog(HWND dialog, HWND insertAfter);

// The share scan's hand-over to the dialog: the scan thread calls these; the texts
// are copied and take effect on the user-interface thread. The end reaches the
// dialog also when the dialog opens after the scan finished.
void BeginScanProgress();
void PostScanFolder(const char* folder, int fileCount);
void PostScanEnd(int fileCount);
// The scan thread's wait for the dialog: returns once it is open, or after `ms`.
void WaitForScanDialog(unsigned ms);
// Runs the modal share-scan dialog until the scan's end arrives.
void RunScanDialog();
// Runs the modal overwrite question: 1 delete and download anew, 2 resume, 0 cancel.
int RunOverwriteDialog();
void RunAboutDialog();
// Puts the connecting notice above the main window again once that is shown.
void RaiseConnectingDialog();
