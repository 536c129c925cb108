// The client's entry: single-instance test, main window, message loop.
#include <windows.h>

#include "client/ui/main_window.h"
#include "platform/afx.h"

// Runs the message loop only once MFC is initialised, no window of the same class is found and the
// main window exists; otherwise returns 0.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  if (!AfxWinInit(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), 0)) return 0;
  if (FindWindowA(MAIN_WINDOW_CLASS, nullptr)) {
    MessageBoxA(nullptr, "Pindo프로그램이 이미 실행 중입니다", "경고", MB_OK);
    return 0;
  }
  if (!CreateMainWindow(instance, showCommand, MAIN_WINDOW_CLASS, 810, 600)) return 0;
  MSG message;
  // Zero means WM_QUIT and -1 an error; both end the loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    PreDispatchMessage(message);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
