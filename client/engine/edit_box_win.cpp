// The edit box wrapper and its shared subclass procedure.
#include "client/engine/edit_box.h"

#include "client/ui/ui_handlers.h"

// Each object holds at most one EDIT control, and a null window means there is none. Subclassed
// boxes share one procedure, which reports key presses to OnEnterKey, keeps Enter and Tab to
// itself and hands the rest to the procedure saved at subclassing.
EditBox searchEdit, resultFilterEdit, browseFilterEdit, serverFilterEdit, downloadFolderEdit, shareFolder1Edit,
    shareFolder2Edit, shareFolder3Edit, serverTitleEdit;

// The EDIT class's own procedure: the same for every instance.
static WNDPROC savedEditProc = nullptr;

void EditBox::Create(HWND parentWindow, HINSTANCE module, i32 left, i32 top, i32 width, i32 height, DWORD style,
                     DWORD extendedStyle) {
  // This must come before the assignments, because Destroy clears parent when it removes an old
  // control.
  Destroy();
  parent = parentWindow;
  instance = module;
  x = left;
  y = top;
  window = CreateWindowExA(extendedStyle, "EDIT", nullptr, style | WS_CHILD, left, top, width, height, parentWindow,
                           nullptr, module, nullptr);
  ShowWindow(window, SW_HIDE);
}

void EditBox::CreateSubclassed(HWND parentWindow, HINSTANCE module, i32 left, i32 top, i32 width, i32 height,
                               DWORD style, DWORD extendedStyle) {
  Create(parentWindow, module, left, top, width, height, style, extendedStyle);
  // Each control is new here, so the call returns the EDIT class's procedure again and overwriting
  // the shared value does no harm. The casts through LONG need 32-bit pointers.
  if (window)
    savedEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongA(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(EditBoxProc))));
}

void EditBox::GetText(char* buffer, int capacity) {
  if (window) SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer));
}

void EditBox::SetText(const char* text) {
  if (window) SetWindowTextA(window, text);
}

void EditBox::Destroy() {
  if (!window) return;
  DestroyWindow(window);
  // Clearing the handle makes a second Destroy do nothing and lets GetText and SetText skip the
  // missing control.
  window = nullptr;
  parent = nullptr;
}

void EditBox::Hide() { ShowWindow(window, SW_HIDE); }

void EditBox::SetFont(HFONT font) {
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  LOGFONTA f = {};
  // The sizes change only when the font can be read. The height is the one the font was created
  // with, so it can be negative.
  if (GetObjectA(font, sizeof f, &f)) {
    fontWidth = f.lfWidth;
    fontHeight = f.lfHeight;
  }
}

LRESULT CALLBACK EditBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN) {
    // Every key pressed while the box has the focus is passed on, not just Enter.
    OnEnterKey(wParam);
    if (wParam == VK_RETURN || wParam == VK_TAB) return 0;
  } else if (message == WM_CHAR) {
    // Enter and Tab also arrive as characters 13 and 9 after the key press, and a single-line edit
    // control would beep at them.
    if (wParam == 13 || wParam == 9) return 0;
  }
  return CallWindowProcA(savedEditProc, window, message, wParam, lParam);
}
