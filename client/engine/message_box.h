// Message-box helpers: a formatted text of at most 1023 bytes with OK or Yes/No.
// Formatting is bounded and always terminated; pass received text as an argument
// ("%s"), never as the format.
#pragma once
#include <cstdarg>
#include "client/engine/types.h"

const size_t MESSAGE_TEXT_SIZE = 1024;

// Button sets and answers, as the platform numbers them.
const unsigned BOX_OK = 0x0;      // MB_OK
const unsigned BOX_YESNO = 0x4;   // MB_YESNO
const int ANSWER_OK = 1;          // IDOK
const int ANSWER_YES = 6;         // IDYES
const int ANSWER_NO = 7;          // IDNO

void ShowMessage(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void ShowOwnedMessage(void* owner, const char* caption, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int AskYesNo(void* owner, const char* caption, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats into a room of `room` bytes; always terminated, cut when too long.
void FormatBounded(char* out, size_t room, const char* format, va_list args);

// Every box goes through here. Tests set the hook to see boxes instead of the screen;
// its answer is returned as the pressed button.
typedef int (*MessageBoxHook)(void* owner, const char* caption, const char* text, unsigned buttons);
extern MessageBoxHook messageBoxHook;
int DeliverMessageBox(void* owner, const char* caption, const char* text, unsigned buttons);

// Boxes about what a peer brought about never open inside the tick (which would
// hold every peer connection until the box is closed): the box is posted to the main
// window and opened from its message loop. At most one box of a kind stands at a
// time; a request while one of its kind is pending or open is dropped.
enum PostedBoxKind : u32 {
  POSTED_BOX_TABLE_ZIP = 0,
  POSTED_BOX_TABLE_MEMORY = 1,
  POSTED_BOX_UPLOADS_FULL = 2,
  POSTED_BOX_KINDS = 8
};
// The main window's message that carries a posted box (WM_APP + 16); its wParam is the kind.
const unsigned WM_POSTED_BOX = 0x8000 + 16;
void ShowMessageAfterTick(u32 kind, const char* caption, const char* text);
// Opens the pending box of that kind, if any (the main window's handler).
void RunPostedMessage(u32 kind);

// Platform side (message_box_win.cpp, or a test's null platform).
int PresentMessageBox(void* owner, const char* caption, const char* text, unsigned buttons);
void* ActiveWindowOfThread();
// Posts WM_POSTED_BOX with the kind to the main window, or without one to a
// message-only window of the interface thread; 0 when it could not be posted.
int PostMessageBoxRequest(u32 kind);
