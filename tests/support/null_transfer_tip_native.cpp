// The tray tip of the transfers for native test builds: nothing to show. Apart from
// the null inbound side, so that a test with its own peer network keeps its own tip.
#include "client/engine/peer_inbound.h"

void RefreshTransferTip() {}
