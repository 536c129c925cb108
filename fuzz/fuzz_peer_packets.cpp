// Peer framing over a slot's receive buffer, then every peer packet reader on each
// packet it hands out (held in a heap block of exactly its length).
#include <cstring>
#include <vector>

#include "client/engine/peer_framing.h"
#include "client/engine/peer_network.h"
#include "client/engine/peer_packets.h"
#include "fuzz/fuzz_common.h"

namespace {

// One packet goes to every reader whatever its kind, so most calls are there to be refused without
// harm. Results are checked where a reader accepts. The room passed in is the packet's exact
// length.
void ReadAll(const u8* packet, u32 room, u32 tableSize) {
  PacketHeader head;
  if (!ReadPeerHeader(packet, room, head)) __builtin_trap();
  PeerSearchRequest search;
  if (ReadSearchRequest(packet, room, search)) {
    // The text arrays have a fixed size, so an accepted request must hold a NUL within each one,
    // or string calls on it would run on past the array.
    if (!std::memchr(search.searchWord, 0, sizeof search.searchWord)) __builtin_trap();
  }
  PeerFileRequest file;
  if (ReadFileRequest(packet, room, file)) {
    if (!std::memchr(file.fileName, 0, sizeof file.fileName) || !std::memchr(file.ownerId, 0, sizeof file.ownerId) ||
        !std::memchr(file.requesterId, 0, sizeof file.requesterId))
      __builtin_trap();
  }
  PeerDataAck ack;
  ReadDataAck(packet, room, ack);
  ReadEmptyPacket(packet, room, PK_PEER_CLOSE_REQUEST);
  ReadEmptyPacket(packet, room, PK_PEER_STATS_REQUEST);
  PeerTableRequest table;
  ReadTableRequest(packet, room, PK_PEER_FILE_TABLE_REQUEST, table);
  ReadTableRequest(packet, room, PK_PEER_FOLDER_TABLE_REQUEST, table);
  PeerSearchHitsHead hitsHead;
  SearchHit hits[SEARCH_HITS_PER_PAGE];
  if (ReadSearchHits(packet, room, hitsHead, hits)) {
    if (hitsHead.hitCount > SEARCH_HITS_PER_PAGE) __builtin_trap();
    for (u16 i = 0; i < hitsHead.hitCount; ++i)
      if (!std::memchr(hits[i].fileName, 0, sizeof hits[i].fileName)) __builtin_trap();
  }
  PeerRefusal refusal;
  ReadRefusal(packet, room, refusal);
  PeerFileData* data = new PeerFileData;
  ReadFileData(packet, room, *data);
  delete data;
  PeerStats stats;
  ReadStats(packet, room, stats);
  PeerTablePiece* piece = new PeerTablePiece;
  for (u16 kind : {PK_PEER_FILE_TABLE_PIECE, PK_PEER_FOLDER_TABLE_PIECE})
    if (ReadTablePiece(packet, room, kind, tableSize, *piece)) {
      // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus 32 bytes would wrap to
      // 16 and pass as inside the table.
      if (piece->byteCount > CHUNK_SIZE || static_cast<u64>(piece->offset) + piece->byteCount > tableSize) __builtin_trap();
    }
  delete piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  FuzzInput in(data, size);
  // Ranges from 0 to MAX_FOLDER_TABLE_BYTES + 1, so an empty table and one a byte over the limit
  // both occur.
  u32 tableSize = in.U32() % (MAX_FOLDER_TABLE_BYTES + 2);
  u8 flags = in.Byte();
  u8 closes = flags & 1;
  std::vector<u8> stream = in.Rest();
  if (stream.size() > 4 * 65536) return 0;

  // Kept between inputs and not cleared, so bytes of an earlier stream may lie beyond recvCount;
  // that count alone marks what is valid.
  static std::vector<u8> recv(65536 * 4 + 16), out(65536);
  PeerSlot slot;
  std::memset(&slot, 0, sizeof slot);
  slot.recvBuffer = recv.data();
  if (!stream.empty()) std::memcpy(recv.data(), stream.data(), stream.size());
  slot.recvCount = static_cast<u32>(stream.size());
  slot.closePending = closes;
  slot.transportHead = (flags >> 1) & 1;  // the stream begins with the transport's packet
  // The clock stands still at the slot's last activity, so no idle time builds up during the loop.
  u32 now = 1000;
  slot.lastActivity = now;
  bool ownHead = (flags & 2) != 0;
  for (int taken = 0; taken < 100000; ++taken) {
    u32 before = slot.recvCount;
    u16 peeked = PeekSlotPacketKind(slot, now, 60000);
    TakeResult r = TakeSlotPacket(slot, now, 60000, out.data());
    if (r != TAKE_PACKET && peeked != 0) __builtin_trap();  // what is peeked is taken next
    if (r == TAKE_NONE) break;
    PacketHeader head;
    // Read for TAKE_CLOSED too, so that result must also leave a whole packet in out; the kind
    // checks below apply to TAKE_PACKET alone.
    ReadPeerHeader(out.data(), 65536, head);
    if (r == TAKE_PACKET && head.kind != peeked) __builtin_trap();
    // Only the transport's own packet carries its kinds.
    if (r == TAKE_PACKET && (head.kind == PK_CLOSED || head.kind == PK_CONNECTED) && !ownHead) __builtin_trap();
    ownHead = false;
    if (head.length < PACKET_HEADER_SIZE) __builtin_trap();
    // An overread inside the 64 KB out buffer would go unnoticed; a block of the exact length lets
    // a memory checker catch it.
    u8* packet = new u8[head.length];
    std::memcpy(packet, out.data(), head.length);
    ReadAll(packet, head.length, tableSize);
    delete[] packet;
    // Leaves before the progress check, so a close need not shorten the buffer.
    if (r == TAKE_CLOSED) break;
    if (slot.recvCount >= before) __builtin_trap();  // a packet taken shortens the buffer
  }
  return 0;
}
