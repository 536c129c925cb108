// The platform side of the message-box helpers: MessageBoxA.
#include <windows.h>

#include "client/engine/message_box.h"
#include "client/engine/message_window_win.h"
#include "client/engine/ui_calls.h"

int PresentMessageBox(void* owner, const char* caption, const char* text, unsigned buttons) {
  DrawHeldListsNow();
  return MessageBoxA(static_cast<HWND>(owner), text, caption, buttons);
}

void* ActiveWindowOfThread() { return GetActiveWindow(); }

// Without a main window (tests, start-up) a message-only window of the interface
// thread takes the posted kinds, so their boxes still run from the message loop.
static LRESULT CALLBACK PostedBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_POSTED_BOX) {
    RunPostedMessage(static_cast<u32>(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int PostMessageBoxRequest(u32 kind) {
  static HWND postedBoxWindow = nullptr;
  HWND target = static_cast<HWND>(MainWindowHandle());
  if (!target) {
    if (!postedBoxWindow) postedBoxWindow = CreateMessageOnlyWindow("PindoPostedBox", PostedBoxProc);
    target = postedBoxWindow;
  }
  return target && PostMessageA(target, WM_POSTED_BOX, kind, 0) ? 1 : 0;
}
