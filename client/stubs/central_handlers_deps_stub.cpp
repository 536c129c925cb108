// Stand-ins for the engine areas that the central messages call and that are not
// built yet, grouped by area; each group goes when its area lands.
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/share_index.h"

// Outbound peer connections and the search probes.
void AddSearchPeers(const SearchTargetEntry*, u32) {}
int OpenBrowseConnection(u32, u16, u16, const char*) { return 0; }

// Browsing personal servers.
int IsBrowseSlotFor(u32, const char*) { return 0; }

// The share index: no scan runs, nothing is shared.
void StartShareScan(const char*, const char*, const char*) {}
u32 GetShareTotalGigabytes() { return 1; }
