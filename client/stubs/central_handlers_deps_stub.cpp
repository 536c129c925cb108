// Stand-ins for the engine areas that the central messages call and that are not
// built yet, grouped by area; each group goes when its area lands.
#include "client/engine/share_index.h"

// The share index: no scan runs, nothing is shared.
void StartShareScan(const char*, const char*, const char*) {}
u32 GetShareTotalGigabytes() { return 1; }
