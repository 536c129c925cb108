// The peer network's tables and what reads them without touching a socket: the
// getters, the counts and the search probe table.
#include <cstring>

#include "client/engine/clock.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"

namespace {
// Sets the peer tables to their free state at program load, then answers questions about them and
// queues search targets. A socket of -1 is the mark of a free slot, so the getters check the
// slot's range and that mark before they trust its other fields, and give 0 or NONE_INDEX
// otherwise. AddSearchPeers works on a different table: it turns free probe entries into pending
// ones while a search runs.
bool Open(const PeerSlot& s) { return s.socket != -1; }
PeerSlot& In(u32 i) { return peerNetwork.inboundTable[i]; }
PeerSlot& Out(u32 i) { return peerNetwork.outboundTable[i]; }
}  // namespace

PeerNetwork peerNetwork;
SearchState searchState;

// The slot records exist from program load: free, with the load time stamped.
static struct SlotStamp {
  // peerNetwork is defined above in this same file, so it is initialised before this constructor
  // writes into it; that order must stay.
  SlotStamp() {
    u32 now = NowMs();
    PeerSlot* tables[] = {peerNetwork.inboundTable, peerNetwork.outboundTable};
    for (PeerSlot* t : tables)
      for (u32 i = 0; i < PEER_SLOTS; ++i) {
        // Zero would pass Open(), so a zeroed table would look fully connected without this.
        t[i].socket = -1;
        t[i].file = NoFile();
        t[i].index = NONE_INDEX;
        t[i].lastActivity = t[i].requestTime = now;
      }
    peerNetwork.listenSlot.socket = -1;
    peerNetwork.notServing = 1;
    peerNetwork.listenPort = PEER_PORT_BASE;
  }
} slotStamp;

u16 GetInboundState(u32 slot) { return slot < PEER_SLOTS && Open(In(slot)) ? In(slot).state : NONE_INDEX; }
u16 GetInboundUploadIndex(u32 slot) { return slot < PEER_SLOTS && Open(In(slot)) ? In(slot).index : NONE_INDEX; }

int CountUploadsInProgress() {
  int c = 0;
  // The test adds 1 or 0; the state of a free slot is not considered.
  for (u32 i = 0; i < PEER_SLOTS; ++i) c += Open(In(i)) && In(i).state == IN_UPLOADING;
  return c;
}

int CountDownloadsInProgress() {
  int c = 0;
  for (u32 i = 0; i < PEER_SLOTS; ++i) c += Open(Out(i)) && Out(i).state == MODE_DOWNLOAD;
  return c;
}

u32 GetOutboundAddress(u32 slot) { return slot < PEER_SLOTS && Open(Out(slot)) ? Out(slot).peerAddr.ip : 0; }
u16 GetOutboundPort(u32 slot) { return slot < PEER_SLOTS && Open(Out(slot)) ? Out(slot).port : 0; }
u16 GetOutboundMode(u32 slot) { return slot < PEER_SLOTS && Open(Out(slot)) ? Out(slot).state : NONE_INDEX; }
u16 GetOutboundIndex(u32 slot) { return slot < PEER_SLOTS && Open(Out(slot)) ? Out(slot).index : NONE_INDEX; }

int HasFreeOutboundSlot() {
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (!Open(Out(i))) return 1;
  return 0;
}

int IsDownloadingFromPeer(const char* userId) {
  if (!records.downloads || !userId) return 0;
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    const PeerSlot& s = Out(i);
    // The index is checked before it is used to reach into records.downloads.
    if (!Open(s) || s.state != MODE_DOWNLOAD || s.index >= MAX_DOWNLOADS) continue;
    if (std::strncmp(records.downloads[s.index].uploaderId, userId, USER_ID_SIZE) == 0) return 1;
  }
  return 0;
}

// `next` never moves back, so a page is placed in one pass over the table. With just entries 0 and
// 2 free, three targets go to 0, to 2, and the third is dropped.
void AddSearchPeers(const SearchTargetEntry* entries, u32 count) {
  SearchState& ss = searchState;
  if (ss.searching != 1 || !ss.probes || !entries) return;
  u32 next = 0;
  for (u32 k = 0; k < count; ++k) {
    while (next < SEARCH_TARGETS && ss.probes[next].state != PROBE_FREE) ++next;
    if (next == SEARCH_TARGETS) return;  // the rest of the page is dropped
    SearchTargetEntry e;
    // Copied as bytes, so the entries need no particular alignment inside the page.
    std::memcpy(&e, reinterpret_cast<const u8*>(entries) + k * sizeof e, sizeof e);
    std::memcpy(&ss.probes[next].ip, e.serverIp, sizeof ss.probes[next].ip);  // stays in network order
    ss.probes[next].port = e.serverPort;
    ss.probes[next].state = PROBE_PENDING;
    // Both counters rise per stored target; dropped ones are not counted.
    ++ss.probesTotal;
    ++ss.probesPending;
  }
}

