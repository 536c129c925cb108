// Stand-in for the asking side: a lost connection is closed, every other packet is
// dropped.
#include "client/engine/central_packets.h"
#include "client/engine/peer_handlers.h"
#include "client/engine/peer_network.h"
#include "client/engine/peer_packets.h"
#include "client/engine/search_probes.h"

int HandleOutboundPacket() {
  PacketHeader head;
  ReadPeerHeader(peerNetwork.outboundCurrentPacket, PACKET_HEADER_SIZE, head);
  if (head.kind != PK_CLOSED) return 1;
  CloseOutboundConnection(peerNetwork.outboundCurrentSlot);
  return 0;
}

void EndOutboundPass(u32) {}
