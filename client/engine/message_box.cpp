// Message-box helpers over the platform's box.
#include "client/engine/message_box.h"

#include <cstdio>

MessageBoxHook messageBoxHook = nullptr;

void FormatBounded(char* out, size_t room, const char* format, va_list args) {
  if (room == 0) return;
  int n = std::vsnprintf(out, room, format ? format : "", args);
  if (n < 0) out[0] = 0;
  out[room - 1] = 0;
}

int DeliverMessageBox(void* owner, const char* caption, const char* text, unsigned buttons) {
  if (messageBoxHook) return messageBoxHook(owner, caption, text, buttons);
  return PresentMessageBox(owner, caption, text, buttons);
}

static int FormatAndDeliver(void* owner, const char* caption, unsigned buttons, const char* format,
                            va_list args) {
  char text[MESSAGE_TEXT_SIZE];
  FormatBounded(text, sizeof text, format, args);
  return DeliverMessageBox(owner, caption, text, buttons);
}

namespace {
struct LaterBox {
  bool waiting;  // set from the hand-over until the box is dismissed
  void* owner;
  char caption[64];
  char text[MESSAGE_TEXT_SIZE];
};
LaterBox laterBoxes[LATER_BOX_KINDS];
}  // namespace

void ShowMessageLater(u32 kind, void* owner, const char* caption, const char* text) {
  if (kind >= LATER_BOX_KINDS || laterBoxes[kind].waiting) return;
  LaterBox& b = laterBoxes[kind];
  b.owner = owner;
  CopyText(b.caption, sizeof b.caption, caption ? caption : "");
  CopyText(b.text, sizeof b.text, text ? text : "");
  b.waiting = true;
  if (!PostLaterMessage(kind)) b.waiting = false;  // dropped rather than shown in the tick
}

void ShowWaitingMessage(u32 kind) {
  if (kind >= LATER_BOX_KINDS || !laterBoxes[kind].waiting) return;
  LaterBox& b = laterBoxes[kind];
  if (b.text[0] == 0) return;  // already standing
  char caption[sizeof b.caption], text[sizeof b.text];
  CopyText(caption, sizeof caption, b.caption);
  CopyText(text, sizeof text, b.text);
  b.text[0] = 0;
  DeliverMessageBox(b.owner, caption, text, BOX_OK);
  b.waiting = false;
}

void ShowMessage(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndDeliver(ActiveWindowOfThread(), caption, BOX_OK, format, args);
  va_end(args);
}

void ShowOwnedMessage(void* owner, const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndDeliver(owner, caption, BOX_OK, format, args);
  va_end(args);
}

int AskYesNo(void* owner, const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer = FormatAndDeliver(owner, caption, BOX_YESNO, format, args);
  va_end(args);
  return answer;
}
