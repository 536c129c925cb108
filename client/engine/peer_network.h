// The peer network: listening socket, connection slots and the three network threads.
#pragma once
#include "client/engine/types.h"

class Arena;

const u16 PEER_PORT_BASE = 7824;

struct PeerNetwork {
  u16 listenPort;
  u32 notServing;
  u32 uploadsOpen;
};
extern PeerNetwork peerNetwork;

int StartPeerNetwork(Arena& pool);
void StopPeerNetwork();
void DispatchInboundPackets();
void DispatchOutboundPackets();

// Downloads (outbound slots in download mode) and uploads (inbound slots uploading)
// in progress.
int CountDownloadsInProgress();
int CountUploadsInProgress();
