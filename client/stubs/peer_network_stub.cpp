// Stand-in for the peer network and the search probes: nothing listens or connects.
#include "client/engine/peer_network.h"
#include "client/engine/search_probes.h"

PeerNetwork peerNetwork = {PEER_PORT_BASE, 1, 0};
SearchState searchState;

int StartPeerNetwork(Arena&) { return 1; }
void StopPeerNetwork() {}
void DispatchOutboundPackets() {}
int HasFreeOutboundSlot() { return 0; }
int OpenPeerConnection(u32, u16, u32, u32, const char*) { return 0; }
void StopSearch() { searchState.searching = 0; }
int CountDownloadsInProgress() { return 0; }
int CountUploadsInProgress() { return 0; }
