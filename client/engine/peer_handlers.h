// The packet handler behind the outbound dispatcher. It reads the dispatcher's current
// slot and packet (peerNetwork.outboundCurrentSlot/Packet) and returns 1 to take the
// slot's next packet, 0 to go on with the next slot. (The inbound side is the personal
// server's own dispatcher.)
#pragma once
#include "client/engine/types.h"

int HandleOutboundPacket();
// After each dispatch pass over an outbound slot (the acknowledgement of the pass).
void EndOutboundPass(u32 slot);
