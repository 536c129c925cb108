// Packets of the peer links: kinds, byte layouts, builders and checked readers.
// Kind 208, which the central server sends on a peer link, is with the central
// packets.
// Plain C++ over bytes: every layout is a packed little-endian record whose size and
// field offsets are checked at compile time. Builders write a whole packet (head
// included) into a room of at least the kind's size; readers check the length
// first, never read outside the packet and force the NULs of the text rooms.
#pragma once
#include <cstddef>

#include "client/engine/central_packets.h"
#include "client/engine/types.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "peer packet layouts are copied as little-endian records"
#endif

// The head (PACKET_MAGIC, length, kind) and the synthetic kinds PK_CLOSED and
// PK_CONNECTED are those of the central link.
// Requests, requester -> personal server.
const u16 PK_PEER_SEARCH_REQUEST = 48;
const u16 PK_PEER_FILE_REQUEST = 49;
const u16 PK_PEER_DATA_ACK = 50;
const u16 PK_PEER_CLOSE_REQUEST = 51;
const u16 PK_PEER_STATS_REQUEST = 52;
const u16 PK_PEER_FILE_TABLE_REQUEST = 53;
const u16 PK_PEER_FOLDER_TABLE_REQUEST = 54;
// Replies, personal server -> requester.
const u16 PK_PEER_SEARCH_HITS = 160;
const u16 PK_PEER_REFUSAL = 161;
const u16 PK_PEER_FILE_DATA = 162;
const u16 PK_PEER_CLOSE_ACK = 163;
const u16 PK_PEER_STATS = 164;
const u16 PK_PEER_FILE_TABLE_PIECE = 165;
const u16 PK_PEER_FOLDER_TABLE_PIECE = 166;

const u16 CHUNK_SIZE = 1024;
const u16 SEARCH_HITS_PER_PAGE = 10;
const u16 NO_NEXT_INDEX = 0xFFFF;

const u32 MAX_PEER_SHARE_FILES = 32768;
const u32 MAX_PEER_SHARE_FOLDERS = 8192;
const u32 MAX_FILE_TABLE_BYTES = 1048576;
// A packed folder table holds at most 8192 entries of a 2-byte length, a name below
// 261 bytes and a 2-byte parent, deflated into a one-entry archive: the raw size,
// deflate's worst-case growth and the archive's headers bound it.
const u32 MAX_FOLDER_ENTRY_BYTES = 2 + 260 + 2;
const u32 MAX_FOLDER_TABLE_RAW = MAX_PEER_SHARE_FOLDERS * MAX_FOLDER_ENTRY_BYTES;
const u32 MAX_FOLDER_TABLE_BYTES = MAX_FOLDER_TABLE_RAW + MAX_FOLDER_TABLE_RAW / 1024 + 1024;

enum RefusalCode : u32 {
  REFUSE_NOT_AVAILABLE = 2,
  REFUSE_BUSY = 0xFFFFFF,
  REFUSE_STOPPED = 0x1000000,
};

enum TableRequestMode : u16 { TABLE_FROM_START = 0, TABLE_NEXT_PIECE = 1 };

#pragma pack(push, 1)
struct SearchHit {
  char fileName[128];
  u64 fileSize;
  u16 itemIndex;
};

struct PeerSearchRequest {
  PacketHeader head;
  u16 startIndex;
  char searchWord[128];
  char extFilter[6];
};

struct PeerFileRequest {
  PacketHeader head;
  UserId requesterId;
  UserId ownerId;
  char fileName[128];
  u16 itemIndex;
  u16 speedClass;
  u64 fileSize;
  u64 resumeOffset;
};

struct PeerDataAck {
  PacketHeader head;
  u16 chunkCount;
  u16 chunkSize;
  u16 speedClass;
};

struct PeerTableRequest {
  PacketHeader head;
  u16 tableMode;
};

// The fixed part of kind 160; hits follow at offset 26 when hitCount > 0.
struct PeerSearchHitsHead {
  PacketHeader head;
  u16 hitCount;
  u16 nextIndex;
  u16 adultFlag;
  UserId ownerId;
};

struct PeerRefusal {
  PacketHeader head;
  u32 refusalCode;
};

struct PeerFileData {
  PacketHeader head;
  u16 byteCount;
  u8 data[CHUNK_SIZE];
};

struct PeerStats {
  PacketHeader head;
  u32 fileCount;
  u32 folderCount;
  u32 fileTableSize;
  u32 folderTableSize;
};

struct PeerTablePiece {
  PacketHeader head;
  u16 byteCount;
  u32 offset;
  u8 data[CHUNK_SIZE];
};

#pragma pack(pop)

static_assert(sizeof(SearchHit) == 138 && offsetof(SearchHit, fileSize) == 128 && offsetof(SearchHit, itemIndex) == 136,
              "SearchHit");
static_assert(sizeof(PeerSearchRequest) == 142 && offsetof(PeerSearchRequest, startIndex) == 6 &&
                  offsetof(PeerSearchRequest, searchWord) == 8 && offsetof(PeerSearchRequest, extFilter) == 136,
              "kind 48");
static_assert(sizeof(PeerFileRequest) == 182 && offsetof(PeerFileRequest, requesterId) == 6 &&
                  offsetof(PeerFileRequest, ownerId) == 20 && offsetof(PeerFileRequest, fileName) == 34 &&
                  offsetof(PeerFileRequest, itemIndex) == 162 && offsetof(PeerFileRequest, speedClass) == 164 &&
                  offsetof(PeerFileRequest, fileSize) == 166 && offsetof(PeerFileRequest, resumeOffset) == 174,
              "kind 49");
static_assert(sizeof(PeerDataAck) == 12 && offsetof(PeerDataAck, chunkCount) == 6 &&
                  offsetof(PeerDataAck, chunkSize) == 8 && offsetof(PeerDataAck, speedClass) == 10,
              "kind 50");
static_assert(sizeof(PeerTableRequest) == 8 && offsetof(PeerTableRequest, tableMode) == 6, "kinds 53, 54");
static_assert(sizeof(PeerSearchHitsHead) == 26 && offsetof(PeerSearchHitsHead, hitCount) == 6 &&
                  offsetof(PeerSearchHitsHead, nextIndex) == 8 && offsetof(PeerSearchHitsHead, adultFlag) == 10 &&
                  offsetof(PeerSearchHitsHead, ownerId) == 12,
              "kind 160");
static_assert(sizeof(PeerRefusal) == 10 && offsetof(PeerRefusal, refusalCode) == 6, "kind 161");
static_assert(sizeof(PeerFileData) == 1032 && offsetof(PeerFileData, byteCount) == 6 &&
                  offsetof(PeerFileData, data) == 8,
              "kind 162");
static_assert(sizeof(PeerStats) == 22 && offsetof(PeerStats, fileCount) == 6 && offsetof(PeerStats, folderCount) == 10 &&
                  offsetof(PeerStats, fileTableSize) == 14 && offsetof(PeerStats, folderTableSize) == 18,
              "kind 164");
static_assert(sizeof(PeerTablePiece) == 1036 && offsetof(PeerTablePiece, byteCount) == 6 &&
                  offsetof(PeerTablePiece, offset) == 8 && offsetof(PeerTablePiece, data) == 12,
              "kinds 165, 166");

const u16 PK_PEER_SEARCH_REQUEST_SIZE = sizeof(PeerSearchRequest);
const u16 PK_PEER_FILE_REQUEST_SIZE = sizeof(PeerFileRequest);
const u16 PK_PEER_DATA_ACK_SIZE = sizeof(PeerDataAck);
const u16 PK_PEER_EMPTY_SIZE = sizeof(PacketHeader);
const u16 PK_PEER_TABLE_REQUEST_SIZE = sizeof(PeerTableRequest);
const u16 PK_PEER_SEARCH_HITS_EMPTY_SIZE = 12;
const u16 PK_PEER_REFUSAL_SIZE = sizeof(PeerRefusal);
const u16 PK_PEER_FILE_DATA_SIZE = sizeof(PeerFileData);
const u16 PK_PEER_STATS_SIZE = sizeof(PeerStats);
const u16 PK_PEER_TABLE_PIECE_SIZE = sizeof(PeerTablePiece);

// Size of kind 160 with n hits (1..10); 12 for none.
inline u16 SearchHitsSize(u32 hits) {
  return hits == 0 ? PK_PEER_SEARCH_HITS_EMPTY_SIZE : static_cast<u16>(sizeof(PeerSearchHitsHead) + 138 * hits);
}

// Head of a packet held in `room` bytes: 1 and the fields when at least 6 bytes are there.
int ReadPeerHeader(const u8* packet, u32 room, PacketHeader& out);

// Builders: each writes the whole packet of its kind (the head too) and returns its
// length. Texts are cut to their room and the room's tail is zeroed; `data` areas
// are copied up to their valid bytes and zeroed after them.
u16 BuildSearchRequest(u8* out, u16 startIndex, const char* word);
u16 BuildFileRequest(u8* out, const char* requesterId, const char* ownerId, const char* fileName, u16 itemIndex,
                     u16 speedClass, u64 fileSize, u64 resumeOffset);
u16 BuildDataAck(u8* out, u16 chunkCount, u16 chunkSize, u16 speedClass);
u16 BuildEmptyPacket(u8* out, u16 kind);  // 51, 52, 163, 241, 247
u16 BuildTableRequest(u8* out, u16 kind, u16 mode);  // 53, 54
// n hits (0..10): the 12-byte reply for none, else 26 + 138 n with the owner id.
u16 BuildSearchHits(u8* out, const SearchHit* hits, u16 count, u16 nextIndex, u16 adultFlag, const char* ownerId);
u16 BuildRefusal(u8* out, u32 code);
u16 BuildFileData(u8* out, const u8* data, u16 byteCount);  // byteCount 0..1024
u16 BuildStats(u8* out, u32 fileCount, u32 folderCount, u32 fileTableSize, u32 folderTableSize);
u16 BuildTablePiece(u8* out, u16 kind, u32 offset, const u8* data, u16 byteCount);  // 165, 166

// Readers: 1 and the decoded record when `packet` (whose head says `length` and which
// holds at least that many bytes in `room`) is of the kind and size they take,
// else 0. Text rooms come out terminated where the protocol forces the NUL.
int ReadSearchRequest(const u8* packet, u32 room, PeerSearchRequest& out);
int ReadFileRequest(const u8* packet, u32 room, PeerFileRequest& out);
int ReadDataAck(const u8* packet, u32 room, PeerDataAck& out);
int ReadEmptyPacket(const u8* packet, u32 room, u16 kind);  // 51, 52
int ReadTableRequest(const u8* packet, u32 room, u16 kind, PeerTableRequest& out);
// Kind 160: 1 when hitCount is at most 10 and the length is 26 + 138 x hitCount
// (the 12-byte reply without hits gives 0, as every other size does).
// `hits` must have room for 10.
int ReadSearchHits(const u8* packet, u32 room, PeerSearchHitsHead& head, SearchHit* hits);
int ReadRefusal(const u8* packet, u32 room, PeerRefusal& out);
// Kind 162: the length must be 1032; byteCount is reported as sent (above 1024 is the
// caller's stop rule), `data` is the packet's own 1024 bytes.
int ReadFileData(const u8* packet, u32 room, PeerFileData& out);
// Kind 164 with its bounds: at most 32768 files, 8192 folders, a file table of at
// most 1 MB and a folder table of at most what 8192 folders can need.
int ReadStats(const u8* packet, u32 room, PeerStats& out);
// Kinds 165, 166: byteCount at most 1024, the packet long enough to hold it after
// its 12-byte head, and offset + byteCount within `tableSize`.
int ReadTablePiece(const u8* packet, u32 room, u16 kind, u32 tableSize, PeerTablePiece& out);
