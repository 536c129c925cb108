// Framing of a peer slot's buffers.
#include "client/engine/peer_framing.h"

#include <cstring>

#include "client/engine/central_packets.h"
#include "client/engine/peer_packets.h"
#include "client/engine/search_probes.h"

// Cuts whole packets out of a slot's receive buffer, appends packets to its send buffer and joins
// the paths of transfer files. Both buffers start at offset 0 with no gaps: what is taken or sent
// is removed by moving the rest down, so recvCount and sendCount also say where the next bytes go.
// Connection events use the same packet form as data, as a bare header with its own kind, so a
// dispatcher handles both in one way.
const char PARTIAL_PREFIX[] = "[Pindo-Share]-";

static void PutSynthetic(PeerSlot& slot, u16 kind) {
  WritePacketHeader(slot.recvBuffer, PACKET_HEADER_SIZE, kind);
  slot.recvCount = PACKET_HEADER_SIZE;
  slot.transportHead = 1;
}

void PutClosedPacket(PeerSlot& slot) { PutSynthetic(slot, PK_CLOSED); }
void PutConnectedPacket(PeerSlot& slot) { PutSynthetic(slot, PK_CONNECTED); }

static TakeResult Closed(PeerSlot& slot, u32 now, u8* out) {
  WritePacketHeader(out, PACKET_HEADER_SIZE, PK_CLOSED);
  slot.recvCount = 0;
  slot.closePending = 0;
  slot.transportHead = 0;
  slot.lastActivity = now;
  return TAKE_CLOSED;
}

static void DropHead(PeerSlot& slot, u16 length) {
  slot.recvCount -= length;
  std::memmove(slot.recvBuffer, slot.recvBuffer + length, slot.recvCount);
}

// A whole packet at the head of the kind only the transport makes, yet not put by
// it: a peer's forgery, dropped unseen. 1 when one was dropped.
static int DropForgedHead(PeerSlot& slot, const PacketHeader& head) {
  if (slot.transportHead || (head.kind != PK_CLOSED && head.kind != PK_CONNECTED)) return 0;
  DropHead(slot, head.length);
  return 1;
}

TakeResult TakeSlotPacket(PeerSlot& slot, u32 now, u32 idleLimit, u8* out) {
  for (;;) {
    if (static_cast<u32>(now - slot.lastActivity) >= idleLimit) return Closed(slot, now, out);
    if (slot.recvCount < PACKET_HEADER_SIZE) return slot.closePending ? Closed(slot, now, out) : TAKE_NONE;
    PacketHeader head;
    ReadPeerHeader(slot.recvBuffer, slot.recvCount, head);
    if (head.magic != PACKET_MAGIC || head.length < PACKET_HEADER_SIZE) return Closed(slot, now, out);
    if (head.length > slot.recvCount) return slot.closePending ? Closed(slot, now, out) : TAKE_NONE;
    if (DropForgedHead(slot, head)) continue;
    slot.transportHead = 0;
    std::memcpy(out, slot.recvBuffer, head.length);
    DropHead(slot, head.length);
    slot.lastActivity = now;
    slot.requestSeen = 1;
    return TAKE_PACKET;
  }
}

u16 PeekSlotPacketKind(PeerSlot& slot, u32 now, u32 idleLimit) {
  // A packet left waiting does not keep the slot from ending at its idle limit.
  if (static_cast<u32>(now - slot.lastActivity) >= idleLimit) return 0;
  for (;;) {
    if (slot.recvCount < PACKET_HEADER_SIZE) return 0;
    PacketHeader head;
    ReadPeerHeader(slot.recvBuffer, slot.recvCount, head);
    if (head.magic != PACKET_MAGIC || head.length < PACKET_HEADER_SIZE || head.length > slot.recvCount) return 0;
    if (!DropForgedHead(slot, head)) return head.kind;
  }
}

u8* AppendSlotPacket(PeerSlot& slot, u32 capacity, u16 length) {
  // sendCount is compared with the capacity first, since the subtraction after it would otherwise
  // wrap to a huge free room.
  if (length < PACKET_HEADER_SIZE || slot.sendCount > capacity || length > capacity - slot.sendCount) return nullptr;
  u8* p = slot.sendBuffer + slot.sendCount;
  // Kind 0 only holds the place: the caller fills in the kind and the body.
  WritePacketHeader(p, length, 0);
  slot.sendCount += length;
  return p;
}

void ConsumeSent(PeerSlot& slot, u32 sent) {
  if (sent >= slot.sendCount) {
    slot.sendCount = 0;
    return;
  }
  // The two ranges may overlap, hence memmove.
  std::memmove(slot.sendBuffer, slot.sendBuffer + sent, slot.sendCount - sent);
  slot.sendCount -= sent;
}

void ResetSlotCounters(PeerSlot& slot) {
  slot.recvCount = 0;
  slot.sendCount = 0;
  slot.chunksInFlight = 0;
  slot.chunksThisRound = 0;
  slot.closePending = 0;
  slot.transportHead = 0;
  slot.connected = 0;
  slot.requestSeen = 0;
  slot.tableUnderway = 0;
}

u32 OutboundIdleLimit(u16 mode) { return mode == MODE_SEARCH ? SEARCH_IDLE_MS : TRANSFER_IDLE_MS; }

u32 InboundIdleLimit(const PeerSlot& slot) { return slot.requestSeen ? INBOUND_IDLE_MS : INBOUND_FIRST_REQUEST_MS; }

bool HoldsWholePacket(const PeerSlot& slot) {
  if (slot.recvCount < PACKET_HEADER_SIZE) return false;
  PacketHeader head;
  ReadPeerHeader(slot.recvBuffer, slot.recvCount, head);
  return head.magic == PACKET_MAGIC && head.length >= PACKET_HEADER_SIZE && head.length <= slot.recvCount;
}

bool MayGiveWay(const PeerSlot& slot) {
  return slot.socket != -1 && slot.state != IN_UPLOADING && !slot.tableUnderway && !HoldsWholePacket(slot);
}

namespace {
// One byte is kept back for the terminator, so a room of 5 takes 4 characters. A text that does
// not fit leaves an empty string, never a cut path that could name another file.
struct Bounded {
  char* out;
  size_t room;
  size_t used = 0;
  bool ok = true;
  void Add(const char* text) {
    for (; text && *text; ++text) {
      if (used + 1 >= room) {
        ok = false;
        return;
      }
      out[used++] = *text;
    }
  }
  int Done() {
    if (room == 0) return 0;
    out[ok ? used : 0] = 0;
    return ok ? 1 : 0;
  }
};
}  // namespace

int BuildUploadPath(char* out, size_t room, const char* folder, const char* name) {
  Bounded b{out, room};
  b.Add(folder);
  b.Add("\\");
  b.Add(name);
  return b.Done();
}

int BuildPartialPath(char* out, size_t room, const char* downloadFolder, const char* subfolder, const char* fileName) {
  Bounded b{out, room};
  b.Add(downloadFolder);
  size_t n = downloadFolder ? std::strlen(downloadFolder) : 0;
  // An empty folder also gets the backslash; "D:\" does not get a second one.
  if (n == 0 || downloadFolder[n - 1] != '\\') b.Add("\\");
  if (subfolder && subfolder[0]) {
    b.Add(subfolder);
    b.Add("\\");
  }
  b.Add(PARTIAL_PREFIX);
  b.Add(fileName);
  return b.Done();
}
