// Stand-ins for what the peer network calls in areas not built yet. Grouped by area;
// each group goes when its area lands.
#include "client/engine/peer_deps.h"
#include "client/engine/ui_calls.h"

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
