// Outbound peer connections and the search probe table.
#pragma once
#include "client/engine/types.h"

struct SearchTargetEntry;

const u32 MAX_SEARCH_PROBES = 40;
const u32 SEARCH_TARGETS = 61440;

enum OutboundMode : u32 { MODE_SEARCH = 1 };
enum SearchProbeState : u8 { PROBE_FREE = 0, PROBE_PENDING = 1, PROBE_ACTIVE = 2 };

struct SearchProbe {
  u32 ip;
  u16 port;
  u8 state;
};

struct SearchState {
  u32 searching;
  u32 allPagesReceived;
  u32 probesPending;
  u32 probesActive;
  SearchProbe* probes;
};
extern SearchState searchState;

int HasFreeOutboundSlot();
int OpenPeerConnection(u32 ip, u16 port, u32 mode, u32 index, const char* peerId);
void StopSearch();

// Takes the entries of a search-target page while a search runs.
void AddSearchPeers(const SearchTargetEntry* entries, u32 count);
// Opens the connection of a browse tab; 1 when it was started, else 0.
int OpenBrowseConnection(u32 ip, u16 port, u16 resultSlot, const char* ownerId);
