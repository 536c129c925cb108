// Stand-in for the handling of central messages: nothing arrives.
#include "client/engine/central_messages.h"

void DispatchCentralPackets() {}
