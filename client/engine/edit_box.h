// A single-line edit control that turns Enter into a command and swallows Enter and
// Tab, with the text and font operations the pages need.
#pragma once
#include <windows.h>

#include "client/engine/types.h"

class EditBox {
 public:
  EditBox() = default;
  // Destroys the control first when one exists; the new control starts hidden.
  void Create(HWND parent, HINSTANCE instance, i32 x, i32 y, i32 width, i32 height, DWORD style, DWORD extendedStyle);
  void CreateSubclassed(HWND parent, HINSTANCE instance, i32 x, i32 y, i32 width, i32 height, DWORD style,
                        DWORD extendedStyle);
  // Leaves the buffer as it was when no control exists.
  void GetText(char* buffer, int capacity);
  void SetText(const char* text);
  void Destroy();
  void Hide();
  void SetFont(HFONT font);

  HWND window = nullptr;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  i32 x = 0;
  i32 y = 0;
  i32 fontWidth = 0;
  i32 fontHeight = 0;
};

LRESULT CALLBACK EditBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The nine edit boxes of the main window and its pages.
extern EditBox searchEdit, resultFilterEdit, browseFilterEdit, serverFilterEdit, downloadFolderEdit, shareFolder1Edit,
    shareFolder2Edit, shareFolder3Edit, serverTitleEdit;
