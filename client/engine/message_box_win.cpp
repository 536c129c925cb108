// The platform side of the message-box helpers: MessageBoxA.
#include <windows.h>

#include "client/engine/message_box.h"
#include "client/engine/ui_calls.h"

int PresentMessageBox(void* owner, const char* caption, const char* text, unsigned buttons) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, buttons);
}

void* ActiveWindowOfThread() { return GetActiveWindow(); }

int PostMessageBoxRequest(u32 kind) {
  HWND main = static_cast<HWND>(MainWindowHandle());
  return main && PostMessageA(main, WM_POSTED_BOX, kind, 0) ? 1 : 0;
}
