// Stand-ins for what the peer network calls in areas not built yet. Grouped by area;
// each group goes when its area lands.
#include "client/engine/peer_deps.h"
#include "client/engine/ui_calls.h"

// Transfer list rows and the search controls.
void SetDownloadRowStatus(u32, const char*) {}
void SetUploadRowStatus(u32, const char*) {}
void SetSearchProgress(i32, i32) {}
void ResetSearchButton() {}
