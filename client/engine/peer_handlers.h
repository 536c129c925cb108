// The packet handlers behind the two dispatchers. Each reads the dispatcher's current
// slot and packet (peerNetwork.inboundCurrentSlot/Packet, outboundCurrentSlot/Packet)
// and returns 1 to take the slot's next packet, 0 to go on with the next slot.
#pragma once
#include "client/engine/types.h"

int HandleInboundPacket();
int HandleOutboundPacket();
// After each dispatch pass over an outbound slot (the acknowledgement of the pass).
void EndOutboundPass(u32 slot);
