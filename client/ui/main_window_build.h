// Helpers of the main window's construction, shared by the page builders: every
// control is a child made visible or hidden at once, with the 12-pixel font when
// it shows text.
#pragma once
#include <windows.h>

#include "client/engine/edit_box.h"
#include "client/engine/types.h"

HFONT ControlFont();
HWND MakeControl(HWND parent, const char* className, const char* text, DWORD style, int x, int y, int width,
                 int height, u32 id, int withFont, int shown, DWORD extendedStyle);
// An owner-drawn button; its hover flag is cleared and its rectangle kept first.
HWND MakeButton(HWND parent, u32 id, const char* text, int x, int y, int width, int height, int shown,
                DWORD extraStyle);
// A static showing an icon; no font.
HWND MakeIconStatic(HWND parent, HICON icon, int x, int y, int width, int height, int shown);
// A subclassed edit box with a static edge and the font, hidden.
void MakeEditBox(EditBox& box, HWND parent, int x, int y, int width, int height, DWORD style);
