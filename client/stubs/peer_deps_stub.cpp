// Stand-ins for what the peer network calls in areas not built yet. Grouped by area;
// each group goes when its area lands.
#include "client/engine/peer_deps.h"
#include "client/engine/records.h"
#include "client/engine/ui_calls.h"

// Transfer records: the state field only.
int SetDownloadState(u32 index, u16 state) {
  if (index >= MAX_DOWNLOADS || !records.downloads) return 0;
  records.downloads[index].state = state;
  return 1;
}
int SetUploadState(u32 index, u16 state) {
  if (index >= MAX_UPLOADS || !records.uploads) return 0;
  records.uploads[index].state = state;
  return 1;
}

// Credit accounting and the status line: nothing is charged or shown.
void ChargeInterruptedDownload(u32) {}
void UpdateStatusLine(const char*) {}

// Downloading side: no waiting download is started.
void StartNextWaitingDownload(const char*) {}

// Browsing side: no browse tab exists.
int IsBrowseSlotFor(u32, const char*) { return 0; }
int HasResultRecords(u32) { return 0; }
void MarkBrowseFailed(u32) {}

// Transfer list rows and the search controls.
void SetDownloadRowStatus(u32, const char*) {}
void SetUploadRowStatus(u32, const char*) {}
void SetSearchProgress(i32, i32) {}
void ResetSearchButton() {}
