// The platform side of the message-box helpers: MessageBoxA.
#include <windows.h>

#include "client/engine/message_box.h"

int PresentMessageBox(void* owner, const char* caption, const char* text, unsigned buttons) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, buttons);
}

void* ActiveWindowOfThread() { return GetActiveWindow(); }

// A message-only window of the user-interface thread takes the posted kinds, so that
// their boxes run from the message loop and not inside the tick's handler.
const UINT WM_SHOW_LATER_BOX = WM_APP + 41;
static HWND laterBoxWindow = nullptr;

static LRESULT CALLBACK LaterBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOW_LATER_BOX) {
    ShowWaitingMessage(static_cast<u32>(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int PostLaterMessage(u32 kind) {
  if (!laterBoxWindow) {
    WNDCLASSA c = {};
    c.lpfnWndProc = LaterBoxProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "PindoLaterBox";
    RegisterClassA(&c);
    laterBoxWindow = CreateWindowExA(0, "PindoLaterBox", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  }
  return laterBoxWindow && PostMessageA(laterBoxWindow, WM_SHOW_LATER_BOX, kind, 0) ? 1 : 0;
}
