// Builders and checked readers of the peer packets.
#include "client/engine/peer_packets.h"

#include <cstring>

namespace {

// Copies a text into a fixed room: cut to room-1 bytes, the rest of the room zeroed.
void PutText(char* room, size_t size, const char* text) {
  // Clearing the whole room first supplies the NUL and keeps leftover stack bytes off the wire; a
  // null text then simply leaves an empty room.
  std::memset(room, 0, size);
  if (!text) return;
  // The bound stops one short of the room, so the last byte stays zero: a 128-byte room takes at
  // most 127 characters.
  for (size_t i = 0; i + 1 < size && text[i]; ++i) room[i] = text[i];
}

// Stamps the head last and copies the record out whole. The records are packed, so sizeof(T) is
// also the length on the wire, and `out` must have room for that many bytes.
template <typename T>
u16 Finish(u8* out, T& record, u16 kind) {
  record.head.magic = PACKET_MAGIC;
  record.head.length = static_cast<u16>(sizeof(T));
  record.head.kind = kind;
  std::memcpy(out, &record, sizeof(T));
  return static_cast<u16>(sizeof(T));
}

// The packet's head when it is whole in `room` and of kind `kind`.
int HeadOf(const u8* packet, u32 room, u16 kind, PacketHeader& head) {
  if (!ReadPeerHeader(packet, room, head)) return 0;
  if (head.magic != PACKET_MAGIC || head.kind != kind || head.length < PACKET_HEADER_SIZE) return 0;
  // The length is the sender's claim. Holding it to `room` is what lets the readers copy
  // head.length bytes without leaving the packet; bytes beyond it are ignored.
  return head.length <= room;
}

// Takes only a length of exactly sizeof(T), which HeadOf has already held to `room`, so the copy
// stays inside the packet. `out` is untouched when 0 is returned.
template <typename T>
int ReadFixed(const u8* packet, u32 room, u16 kind, T& out) {
  PacketHeader head;
  if (!HeadOf(packet, room, kind, head) || head.length != sizeof(T)) return 0;
  std::memcpy(&out, packet, sizeof(T));
  return 1;
}

}  // namespace

int ReadPeerHeader(const u8* packet, u32 room, PacketHeader& out) {
  if (!packet || room < PACKET_HEADER_SIZE) return 0;
  // A byte copy, because `packet` need not be aligned for PacketHeader.
  std::memcpy(&out, packet, sizeof out);
  return 1;
}

u16 BuildSearchRequest(u8* out, u16 startIndex, const char* word) {
  PeerSearchRequest r;
  std::memset(&r, 0, sizeof r);
  r.startIndex = startIndex;
  // extFilter has no parameter here and goes out as the zeros of the memset.
  PutText(r.searchWord, sizeof r.searchWord, word);
  return Finish(out, r, PK_PEER_SEARCH_REQUEST);
}

u16 BuildFileRequest(u8* out, const char* requesterId, const char* ownerId, const char* fileName, u16 itemIndex,
                     u16 speedClass, u64 fileSize, u64 resumeOffset) {
  PeerFileRequest r;
  std::memset(&r, 0, sizeof r);
  PutText(r.requesterId, 13, requesterId);  // at most 12 characters, byte 12 NUL
  PutText(r.ownerId, 13, ownerId);
  PutText(r.fileName, sizeof r.fileName, fileName);
  r.itemIndex = itemIndex;
  r.speedClass = speedClass;
  r.fileSize = fileSize;
  r.resumeOffset = resumeOffset;
  return Finish(out, r, PK_PEER_FILE_REQUEST);
}

u16 BuildDataAck(u8* out, u16 chunkCount, u16 chunkSize, u16 speedClass) {
  PeerDataAck r;
  std::memset(&r, 0, sizeof r);
  r.chunkCount = chunkCount;
  r.chunkSize = chunkSize;
  r.speedClass = speedClass;
  return Finish(out, r, PK_PEER_DATA_ACK);
}

u16 BuildEmptyPacket(u8* out, u16 kind) {
  WritePacketHeader(out, PACKET_HEADER_SIZE, kind);
  return PACKET_HEADER_SIZE;
}

// Kinds 53 and 54 share this layout, so the caller picks the kind; it is not checked here, but
// ReadTableRequest refuses others.
u16 BuildTableRequest(u8* out, u16 kind, u16 mode) {
  PeerTableRequest r;
  std::memset(&r, 0, sizeof r);
  r.tableMode = mode;
  return Finish(out, r, kind);
}

u16 BuildSearchHits(u8* out, const SearchHit* hits, u16 count, u16 nextIndex, u16 adultFlag, const char* ownerId) {
  // Cut before anything is derived from it, so that hitCount, the length and the loop agree.
  // nextIndex goes out as given.
  if (count > SEARCH_HITS_PER_PAGE) count = SEARCH_HITS_PER_PAGE;
  PeerSearchHitsHead h;
  std::memset(&h, 0, sizeof h);
  h.hitCount = count;
  h.nextIndex = nextIndex;
  h.adultFlag = adultFlag;
  // Three hits give 26 + 3 * 138 = 440 bytes.
  u16 length = SearchHitsSize(count);
  h.head = {PACKET_MAGIC, length, PK_PEER_SEARCH_HITS};
  if (count == 0) {
    // The 12 bytes end just before ownerId, so a reply without hits carries no owner.
    std::memcpy(out, &h, PK_PEER_SEARCH_HITS_EMPTY_SIZE);
    return length;
  }
  PutText(h.ownerId, 13, ownerId);
  std::memcpy(out, &h, sizeof h);
  for (u16 i = 0; i < count; ++i) {
    // Each hit is rebuilt in a zeroed local, so whatever follows the NUL in the caller's fileName
    // is not sent.
    SearchHit hit;
    std::memset(&hit, 0, sizeof hit);
    PutText(hit.fileName, sizeof hit.fileName, hits[i].fileName);
    hit.fileSize = hits[i].fileSize;
    hit.itemIndex = hits[i].itemIndex;
    std::memcpy(out + sizeof h + i * sizeof(SearchHit), &hit, sizeof hit);
  }
  return length;
}

u16 BuildRefusal(u8* out, u32 code) {
  PeerRefusal r;
  std::memset(&r, 0, sizeof r);
  r.refusalCode = code;
  return Finish(out, r, PK_PEER_REFUSAL);
}

// The packet is 1032 bytes however short the chunk is, as ReadFileData needs. With 300 bytes of
// data, byteCount is 300 and the other 724 bytes are zero.
u16 BuildFileData(u8* out, const u8* data, u16 byteCount) {
  PeerFileData r;
  std::memset(&r, 0, sizeof r);
  if (byteCount > CHUNK_SIZE) byteCount = CHUNK_SIZE;
  r.byteCount = byteCount;
  if (data && byteCount) std::memcpy(r.data, data, byteCount);
  return Finish(out, r, PK_PEER_FILE_DATA);
}

u16 BuildStats(u8* out, u32 fileCount, u32 folderCount, u32 fileTableSize, u32 folderTableSize) {
  PeerStats r;
  std::memset(&r, 0, sizeof r);
  r.fileCount = fileCount;
  r.folderCount = folderCount;
  r.fileTableSize = fileTableSize;
  r.folderTableSize = folderTableSize;
  return Finish(out, r, PK_PEER_STATS);
}

// Sends the full 1036 bytes even for a short last piece, though ReadTablePiece also takes shorter
// packets.
u16 BuildTablePiece(u8* out, u16 kind, u32 offset, const u8* data, u16 byteCount) {
  PeerTablePiece r;
  std::memset(&r, 0, sizeof r);
  if (byteCount > CHUNK_SIZE) byteCount = CHUNK_SIZE;
  r.byteCount = byteCount;
  r.offset = offset;
  if (data && byteCount) std::memcpy(r.data, data, byteCount);
  return Finish(out, r, kind);
}

int ReadSearchRequest(const u8* packet, u32 room, PeerSearchRequest& out) {
  if (!ReadFixed(packet, room, PK_PEER_SEARCH_REQUEST, out)) return 0;
  // A peer may fill a room to its last byte, so the final byte is overwritten to make the text
  // safe to read as a C string.
  out.searchWord[127] = 0;
  out.extFilter[5] = 0;
  return 1;
}

int ReadFileRequest(const u8* packet, u32 room, PeerFileRequest& out) {
  if (!ReadFixed(packet, room, PK_PEER_FILE_REQUEST, out)) return 0;
  // Byte 12 matches BuildFileRequest, which sends at most 12 characters of an id.
  out.requesterId[12] = 0;
  out.ownerId[12] = 0;
  out.fileName[127] = 0;
  return 1;
}

int ReadDataAck(const u8* packet, u32 room, PeerDataAck& out) { return ReadFixed(packet, room, PK_PEER_DATA_ACK, out); }

int ReadEmptyPacket(const u8* packet, u32 room, u16 kind) {
  PacketHeader head;
  return HeadOf(packet, room, kind, head) && head.length == PACKET_HEADER_SIZE;
}

int ReadTableRequest(const u8* packet, u32 room, u16 kind, PeerTableRequest& out) {
  if (kind != PK_PEER_FILE_TABLE_REQUEST && kind != PK_PEER_FOLDER_TABLE_REQUEST) return 0;
  return ReadFixed(packet, room, kind, out);
}

int ReadSearchHits(const u8* packet, u32 room, PeerSearchHitsHead& head, SearchHit* hits) {
  PacketHeader h;
  if (!HeadOf(packet, room, PK_PEER_SEARCH_HITS, h) || h.length < sizeof(PeerSearchHitsHead)) return 0;
  std::memcpy(&head, packet, sizeof head);
  // Must come before the loop, since `hits` has room for only 10. `head` has already been written
  // by now, even if 0 is returned.
  if (head.hitCount > SEARCH_HITS_PER_PAGE || head.hitCount == 0) return 0;
  // An exact match puts every hit inside the packet: ten hits need 26 + 1380 = 1406 bytes.
  if (h.length != sizeof(PeerSearchHitsHead) + 138u * head.hitCount) return 0;
  head.ownerId[13] = 0;
  for (u16 i = 0; i < head.hitCount; ++i) {
    std::memcpy(&hits[i], packet + sizeof head + i * sizeof(SearchHit), sizeof(SearchHit));
    hits[i].fileName[127] = 0;
  }
  return 1;
}

int ReadRefusal(const u8* packet, u32 room, PeerRefusal& out) { return ReadFixed(packet, room, PK_PEER_REFUSAL, out); }

int ReadFileData(const u8* packet, u32 room, PeerFileData& out) { return ReadFixed(packet, room, PK_PEER_FILE_DATA, out); }

int ReadStats(const u8* packet, u32 room, PeerStats& out) {
  if (!ReadFixed(packet, room, PK_PEER_STATS, out)) return 0;
  // `out` is already filled when a limit fails, so its values count only if the result is 1.
  return out.fileCount <= MAX_PEER_SHARE_FILES && out.folderCount <= MAX_PEER_SHARE_FOLDERS &&
         out.fileTableSize <= MAX_FILE_TABLE_BYTES && out.folderTableSize <= MAX_FOLDER_TABLE_BYTES;
}

int ReadTablePiece(const u8* packet, u32 room, u16 kind, u32 tableSize, PeerTablePiece& out) {
  if (kind != PK_PEER_FILE_TABLE_PIECE && kind != PK_PEER_FOLDER_TABLE_PIECE) return 0;
  PacketHeader h;
  if (!HeadOf(packet, room, kind, h) || h.length < 12 || h.length > sizeof(PeerTablePiece)) return 0;
  // A packet may be shorter than the record, and this leaves zeros in the part of `data` it does
  // not reach.
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, packet, h.length);
  // The data must fit in the length the head states: a 112-byte packet can carry at most 100
  // bytes.
  if (out.byteCount > CHUNK_SIZE || 12u + out.byteCount > h.length) return 0;
  // Summed in 64 bits because offset 0xFFFFFC00 plus 1024 would wrap to 0 in 32 bits and pass. A
  // piece may end exactly at tableSize; the order of pieces is not checked here.
  return static_cast<u64>(out.offset) + out.byteCount <= tableSize;
}
