// The platform side of the engine for native test builds: no screen.
#include <cstdio>

#include "client/engine/message_box.h"

int PresentMessageBox(void*, const char* caption, const char* text, unsigned) {
  std::fprintf(stderr, "[box] %s: %s\n", caption, text);
  return ANSWER_OK;
}

void* ActiveWindowOfThread() { return nullptr; }
// The tests run the message loop's part themselves (ShowWaitingMessage).
int PostLaterMessage(u32) { return 1; }

// No folders, no thread: native tests install their own listing.
#include "client/engine/share_index.h"
ShareScanOps DefaultShareScanOps() { return ShareScanOps{nullptr, nullptr, nullptr}; }
// No dialog: the rest of a server start follows at once.
void ShowShareScanDialogLater(void (*afterScan)()) {
  shareScanRunning = 0;
  if (afterScan) afterScan();
}
void RunShareScanDialog() { shareScanRunning = 0; }
