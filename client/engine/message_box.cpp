// Message-box helpers over the platform's box.
#include "client/engine/message_box.h"

#include <cstdio>

#include "client/engine/app_state.h"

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

namespace {
struct PostedBox {
  bool pending;
  char caption[64];
  char text[MESSAGE_TEXT_SIZE];
};
PostedBox postedBoxes[POSTED_BOX_KINDS];
}  // namespace

void ShowMessageAfterTick(u32 kind, const char* caption, const char* text) {
  if (kind >= POSTED_BOX_KINDS || postedBoxes[kind].pending) return;
  PostedBox& b = postedBoxes[kind];
  std::snprintf(b.caption, sizeof b.caption, "%s", caption ? caption : "");
  std::snprintf(b.text, sizeof b.text, "%s", text ? text : "");
  b.pending = true;
  // Dropped rather than opened inside the tick when it cannot be posted.
  if (!PostMessageBoxRequest(kind)) b.pending = false;
}

void RunPostedMessage(u32 kind) {
  if (kind >= POSTED_BOX_KINDS || !postedBoxes[kind].pending) return;
  PostedBox& b = postedBoxes[kind];
  // The exit step may have run first (the loop serves the tick before posted
  // messages): no box opens over a program that is ending.
  if (IsExiting()) {
    b.pending = false;
    return;
  }
  DeliverMessageBox(ActiveWindowOfThread(), b.caption, b.text, BOX_OK);
  // Another of its kind may come once this one is closed.
  b.pending = false;
}
