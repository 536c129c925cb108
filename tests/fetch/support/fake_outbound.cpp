// The transport's outgoing side for native tests (the real one is Win32).
#ifndef _WIN32
#include "fake_outbound.h"

#include <cstdio>
#include <cstring>

#include "client/engine/download_paths.h"
#include "client/engine/peer_deps.h"
#include "client/engine/peer_handlers.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/search_browse.h"
#include "client/engine/ui_calls.h"

// Plays the outgoing transport by keeping its slots in peerNetwork.outboundTable, where a socket
// of -1 means closed. Incoming packets are fed to the real handler through RunPass. Replies are
// built in a pending buffer by AppendOutboundPacket and land in fakeOutbound.sent once
// FlushOutboundSend is called. Download data goes to one file handle per slot, which closing the
// connection or resetting also closes. Tests call ResetFakeOutbound to start with closed slots and
// zeroed counters.
FakeOutbound fakeOutbound;
static std::FILE* files[PEER_SLOTS];

void ResetFakeOutbound() {
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    if (files[i]) std::fclose(files[i]);
    files[i] = nullptr;
    fakeOutbound.sent[i].clear();
    fakeOutbound.closes[i] = 0;
    PeerSlot& s = peerNetwork.outboundTable[i];
    s.socket = -1;
    s.state = MODE_NONE;
    s.index = NONE_INDEX;
    s.chunksThisRound = 0;
  }
  fakeOutbound.opens = 0;
  fakeOutbound.stopSearches = 0;
  fakeOutbound.reopenSlot = 0;
}

void OpenFakeSlot(u32 slot, u16 mode, u16 index, const char* peerId) {
  PeerSlot& s = peerNetwork.outboundTable[slot];
  // Any value but -1 counts as open; adding the slot number keeps the sockets distinct.
  s.socket = 100 + static_cast<i32>(slot);
  s.state = mode;
  s.index = index;
  s.pingMs = 0;  // the chunk count is the asking side's to clear
  s.peerAddr.ip = 0x0100007F;
  s.port = 7824;
  CopyText(s.peerId, peerId);
  ++fakeOutbound.opens;
  if (mode == MODE_DOWNLOAD) BindDownloadSlot(index, slot);
}

bool FakeSlotOpen(u32 slot) { return peerNetwork.outboundTable[slot].socket != -1; }

void RunPass(u32 slot, const std::vector<std::string>& packets) {
  static u8 room[65536];
  for (const std::string& p : packets) {
    // The handler reads from this one static buffer, so a packet may have at most 65536 bytes, and
    // the next one overwrites it.
    std::memcpy(room, p.data(), p.size());
    peerNetwork.outboundCurrentSlot = slot;
    peerNetwork.outboundCurrentPacket = room;
    // A zero result drops the remaining packets of the pass, but EndOutboundPass still runs.
    if (!HandleOutboundPacket()) break;
  }
  EndOutboundPass(slot);
}

static std::string pending[PEER_SLOTS];

// The pointer leads into the slot's pending string and holds until the next append or flush.
// Appending again before a flush replaces the unsent packet.
u8* AppendOutboundPacket(u32 slot, u16 length) {
  if (slot >= PEER_SLOTS || !FakeSlotOpen(slot)) return nullptr;
  pending[slot].assign(length, '\0');
  return reinterpret_cast<u8*>(&pending[slot][0]);
}

void FlushOutboundSend(u32 slot) {
  if (slot >= PEER_SLOTS || pending[slot].empty()) return;
  fakeOutbound.sent[slot].push_back(pending[slot]);
  pending[slot].clear();
}

// Closing as the transport does: the mode's follow-up, then the slot is free.
int CloseOutboundConnection(u32 slot) {
  if (slot >= PEER_SLOTS || !FakeSlotOpen(slot)) return 0;
  PeerSlot& s = peerNetwork.outboundTable[slot];
  // Worked out first, because the mode and index it depends on are cleared below.
  bool owns = s.state == MODE_DOWNLOAD && SlotOwnsDownload(slot, s.index);
  // Marked closed before the follow-up calls, so a nested close of this slot returns 0 and the
  // slot can be opened again from within them.
  s.socket = -1;
  if (files[slot]) std::fclose(files[slot]);
  files[slot] = nullptr;
  ++fakeOutbound.closes[slot];
  u16 mode = s.state, index = s.index;
  s.state = MODE_NONE;
  s.index = NONE_INDEX;
  if (mode == MODE_DOWNLOAD) EndDownloadConnection(slot, index, owns);
  if (owns) {
    UnbindDownloadSlot(index, slot);
    DownloadRecord& r = records.downloads[index];
    if (r.state != DS_FREE && r.state != DS_COMPLETE) {
      SetDownloadState(index, DS_STOPPED);
      // A status text that is already set stays, so a more specific reason is not overwritten.
      if (r.statusTextSet == 0) SetDownloadRowStatus(index, "접속끊김");
    }
    UserId uploader;
    CopyText(uploader, r.uploaderId);
    StartNextWaitingDownload(uploader);
  }
  if (mode == MODE_BROWSE && IsBrowseSlotFor(index, s.peerId) && HasResultRecords(index)) MarkBrowseFailed(index);
  return 1;
}

// Address and port are ignored. The slot comes from reopenSlot, which is not advanced, so a second
// open fails with NO_SLOT until the slot closes or the test picks another.
u16 OpenPeerConnection(u32, u16, u16 mode, u16 index, const char* peerId) {
  u32 slot = fakeOutbound.reopenSlot;
  if (slot >= PEER_SLOTS || FakeSlotOpen(slot)) return NO_SLOT;
  OpenFakeSlot(slot, mode, index, peerId ? peerId : "");
  return static_cast<u16>(slot);
}
int OpenDownloadConnection(u32 ip, u16 port, u16 index) {
  if (OpenPeerConnection(ip, port, MODE_DOWNLOAD, index, nullptr) == NO_SLOT) return 0;
  if (index < MAX_DOWNLOADS) records.downloads[index].stopState = STOP_NONE;
  return 1;
}

// Returns 0 on success and an error code otherwise; size is written only on success.
static u32 OpenPartial(u32 slot, const char* folder, u64* size) {
  const DownloadRecord& d = records.downloads[peerNetwork.outboundTable[slot].index];
  char path[DOWNLOAD_PATH_ROOM];
  if (!BuildDownloadPath(path, sizeof path, folder, d, 1)) return 206;
  std::string local(path);
  for (char& c : local)
    if (c == '\\') c = '/';
  // Append mode creates a missing file and keeps what an earlier connection wrote.
  files[slot] = std::fopen(local.c_str(), "ab");
  if (!files[slot]) return 5;
  // Where an append stream stands right after opening is up to the C library, so seeking makes
  // ftell give the file's length.
  std::fseek(files[slot], 0, SEEK_END);
  *size = static_cast<u64>(std::ftell(files[slot]));
  return 0;
}

u32 OpenDownloadFile(u32 slot, const char* folder, u64* resumeOffset) {
  if (files[slot]) std::fclose(files[slot]);
  files[slot] = nullptr;
  u64 size = 0;
  u32 e = OpenPartial(slot, folder, &size);
  // On failure the caller's offset is left untouched.
  if (!e && resumeOffset) *resumeOffset = size;
  return e;
}

u32 WriteDownloadData(u32 slot, const u8* data, u32 count, const char* folder) {
  u64 size = 0;
  if (!files[slot]) {
    u32 e = OpenPartial(slot, folder, &size);
    if (e) return e;
  }
  // A count of zero skips the write, yet the file has been opened or created by then.
  if (count && std::fwrite(data, 1, count, files[slot]) != count) return 2;
  // Flushed on each call so that a test can read the bytes while the slot still holds the file
  // open.
  std::fflush(files[slot]);
  return 0;
}

void CloseDownloadFile(u32 slot) {
  if (files[slot]) std::fclose(files[slot]);
  files[slot] = nullptr;
}

void StopSearch() {
  ++fakeOutbound.stopSearches;
  searchState.searching = 0;
}
void RefreshTransferTip() {}
#endif
