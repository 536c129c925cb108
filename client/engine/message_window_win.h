// A message-only window of the interface thread: what is posted to it runs from the
// message loop and not inside the tick's handler.
#pragma once
#include <windows.h>

// Registers the class on first use and creates the window; null when it cannot.
HWND CreateMessageOnlyWindow(const char* className, WNDPROC proc);
