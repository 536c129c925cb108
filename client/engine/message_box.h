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

// Boxes that a peer can cause never open inside the tick's call: the text is kept and
// the box is shown from the message loop, at most one of a kind at a time (while a
// box of a kind waits or stands, a new one of that kind is dropped).
enum LaterBoxKind : u32 { LATER_BOX_UPLOADS_FULL = 0, LATER_BOX_KINDS = 4 };
void ShowMessageLater(u32 kind, void* owner, const char* caption, const char* text);
// Shows the box waiting under `kind`, if any, and frees the kind once it is
// dismissed. The message loop runs it for a kind that PostLaterMessage handed over.
void ShowWaitingMessage(u32 kind);

// Formats into a room of `room` bytes; always terminated, cut when too long.
void FormatBounded(char* out, size_t room, const char* format, va_list args);

// Every box goes through here. Tests set the hook to see boxes instead of the screen;
// its answer is returned as the pressed button.
typedef int (*MessageBoxHook)(void* owner, const char* caption, const char* text, unsigned buttons);
extern MessageBoxHook messageBoxHook;
int DeliverMessageBox(void* owner, const char* caption, const char* text, unsigned buttons);

// Platform side (message_box_win.cpp, or a test's null platform).
int PresentMessageBox(void* owner, const char* caption, const char* text, unsigned buttons);
void* ActiveWindowOfThread();
// Asks the message loop to run ShowWaitingMessage(kind) soon; 0 when it cannot.
int PostLaterMessage(u32 kind);
