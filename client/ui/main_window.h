// The main window: its class, creation and procedure, and the subclass procedures
// of the page controls.
#pragma once
#include <windows.h>

const UINT WM_CENTRAL_SOCKET = WM_USER + 1;  // 1025
const UINT WM_TRAY_NOTIFY = WM_USER + 100;   // 1124
extern const char MAIN_WINDOW_CLASS[];       // "DrovaskShare"

extern HWND mainWindow;
extern HINSTANCE moduleInstance;
extern HWND tabControl;

// Saved procedures of the subclassed page controls.
extern WNDPROC savedTabCtrlProc, savedResultListProc, savedFolderTreeProc, savedBrowseListProc,
    savedServerListProc, savedFriendListProc, savedDownloadListProc, savedUploadListProc,
    savedIdComboEditProc;

int CreateMainWindow(HINSTANCE instance, int showCommand, const char* className, int clientWidth,
                     int clientHeight);
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TabCtrlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ResultListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FolderTreeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BrowseListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ServerListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FriendListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DownloadListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK UploadListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK IdComboEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void OnMainCreate();
void OnMainDestroy();

// The message loop's look at every message, for whichever window, before dispatch.
void PreDispatchMessage(MSG& message);
