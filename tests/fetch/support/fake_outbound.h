// A stand-in transport for the asking side's native tests: outgoing slots whose
// sent packets are kept, partial files written into the current folder.
#pragma once
#include <string>
#include <vector>

#include "client/engine/types.h"

struct FakeOutbound {
  std::vector<std::string> sent[63];
  int closes[63];
  int opens;
  u32 stopSearches;
  u32 reopenSlot;  // the slot OpenPeerConnection hands out next
};
extern FakeOutbound fakeOutbound;

void ResetFakeOutbound();
// Opens outgoing slot `slot` in `mode` for `index` (and `peerId` for a browse).
void OpenFakeSlot(u32 slot, u16 mode, u16 index, const char* peerId = "");
// Runs one dispatcher pass over `slot` with these packets.
void RunPass(u32 slot, const std::vector<std::string>& packets);
bool FakeSlotOpen(u32 slot);
