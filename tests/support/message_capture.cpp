// Message-box capture for tests.
#include "tests/support/message_capture.h"

#include "client/engine/message_box.h"

// The hook is a plain function with no object argument, so this pointer leads it to the live
// capture; one capture may live at a time.
static MessageCapture* current = nullptr;

static int Record(void*, const char* caption, const char* text, unsigned buttons) {
  current->boxes.push_back({caption ? caption : "", text ? text : "", buttons});
  return current->answer;
}

MessageCapture::MessageCapture(int a) : answer(a) {
  current = this;
  messageBoxHook = Record;
}

MessageCapture::~MessageCapture() {
  messageBoxHook = nullptr;
  current = nullptr;
}
