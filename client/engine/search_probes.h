// Outbound peer connections and the search probe table.
#pragma once
#include "client/engine/central_packets.h"
#include "client/engine/types.h"

const u32 MAX_SEARCH_PROBES = 40;
const u32 SEARCH_TARGETS = 61440;

enum OutboundMode : u16 { MODE_NONE = 0, MODE_SEARCH = 1, MODE_DOWNLOAD = 2, MODE_BROWSE = 3 };
enum SearchProbeState : u16 { PROBE_FREE = 0, PROBE_PENDING = 1, PROBE_ACTIVE = 2 };

struct SearchProbe {
  u32 ip;  // network order
  u16 port;
  u16 state;
};
static_assert(sizeof(SearchProbe) == 8, "SearchProbe is 8 bytes");

struct SearchState {
  u32 searching;
  u32 allPagesReceived;
  u32 probesTotal;
  u32 probesDone;
  u32 probesPending;
  u32 probesActive;
  SearchProbe* probes;
};
extern SearchState searchState;

const u16 NO_SLOT = 0xFFFF;

// The slot number of the new connection, or NO_SLOT. `peerId` only for MODE_BROWSE.
u16 OpenPeerConnection(u32 ip, u16 port, u16 mode, u16 index, const char* peerId);
int OpenDownloadConnection(u32 ip, u16 port, u16 downloadIndex);
int OpenBrowseConnection(u32 ip, u16 port, u16 resultSlot, const char* ownerId);
int CloseOutboundConnection(u32 slot);
u32 GetOutboundAddress(u32 slot);
u16 GetOutboundPort(u32 slot);
u16 GetOutboundMode(u32 slot);
u16 GetOutboundIndex(u32 slot);
int HasFreeOutboundSlot();

// Opens (or creates) the partial file of the slot's download, keeping what it holds,
// and reports its size, from the same handle, as the offset to ask for: the next
// write goes there. 0 or the platform's error code.
u32 OpenDownloadFile(u32 slot, const char* downloadFolder, u64* resumeOffset);
// Writes `count` bytes at the slot's write position (the offset asked for plus what
// was written since). Opens the file first when it is not open, at the record's
// `received`. 0, 2 (bad slot, short write, a file shorter than the offset), or the
// platform's error code.
u32 WriteDownloadData(u32 slot, const u8* data, u32 count, const char* downloadFolder);
void CloseDownloadFile(u32 slot);
int IsDownloadingFromPeer(const char* userId);

void AddSearchPeers(const SearchTargetEntry* entries, u32 count);
void ResetSearch();
void StopSearch();
