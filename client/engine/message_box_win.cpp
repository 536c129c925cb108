// The platform side of the message-box helpers: MessageBoxA.
#include <windows.h>

#include "client/engine/message_box.h"

int PresentMessageBox(void* owner, const char* caption, const char* text, unsigned buttons) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, buttons);
}

void* ActiveWindowOfThread() { return GetActiveWindow(); }
