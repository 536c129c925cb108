// The outgoing connections for native test builds that have no transport of their
// own: none is ever open, so there is nothing to close.
#include "client/engine/search_probes.h"

int CloseOutboundConnection(u32) { return 0; }
