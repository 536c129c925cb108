// Byte layouts of every peer packet kind, and what the readers refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/engine/peer_packets.h"

namespace {

// Checks the peer packet builders and readers against byte offsets and sizes written out by hand,
// so a changed layout shows even when builder and reader still agree with each other.
// Little-endian helpers fetch numbers from built packets and put numbers into hand-made ones. A
// table of builder calls is compared with the expected bytes first. The readers then get builder
// output, text rooms filled without a NUL, and packets whose size, kind, count or bounds are
// wrong. A reader's result is 1 for a packet taken and 0 for one refused.
u32 Le(const u8* p, int width) {
  u32 v = 0;
  // Goes from the highest byte down, so p[0] ends up lowest: the bytes 0B 0A with width 2 give
  // 0x0A0B.
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
// Joins two 4-byte halves because Le gathers its result in 32 bits. The cast has to come before
// the shift, as shifting a 32-bit value by 32 is undefined.
u64 Le64(const u8* p) { return static_cast<u64>(Le(p + 4, 4)) << 32 | Le(p, 4); }

struct Field {
  // Counted from the packet's first byte, so the payload starts at 6, after magic, length and
  // kind.
  u32 offset;
  int width;  // 1, 2, 4 or 8 bytes, little-endian
  u64 value;
};

struct LayoutCase {
  const char* name;
  // Writes the packet into the given buffer and returns its length, which must equal size.
  std::function<u16(u8*)> build;
  u16 kind;
  // Expected twice: as the builder's return value and in bytes 2 and 3 of the packet itself.
  u16 size;
  std::vector<Field> fields;
  std::vector<std::pair<u32, std::string>> texts;  // offset, text; the room's tail is zero
};

// Stores the lowest byte first: 0x2F1F at offset 0 becomes 1F 2F. The vector is not grown, so it
// must already reach at + width.
void PutLe(std::vector<u8>& v, u32 at, u64 value, int width) {
  for (int i = 0; i < width; ++i) v[at + i] = static_cast<u8>(value >> (8 * i));
}

// Makes a packet with a valid head and an all-zero payload, for cases that no builder would
// produce.
std::vector<u8> Packet(u16 length, u16 kind) {
  // A length below 6 still gets six bytes, so the three head fields fit; the length field keeps
  // the value asked for.
  std::vector<u8> v(length < 6 ? 6 : length, 0);
  PutLe(v, 0, 0x2F1F, 2);
  PutLe(v, 2, length, 2);
  PutLe(v, 4, kind, 2);
  return v;
}

}  // namespace

TEST(PeerPackets, BuildersWriteTheWireLayout) {
  SearchHit hits[2] = {};
  std::strcpy(hits[0].fileName, "a.mp3");
  // Needs more than 32 bits and has five different bytes, so a lost upper half or a swapped order
  // shows.
  hits[0].fileSize = 0x0102030405ull;
  hits[0].itemIndex = 7;
  std::strcpy(hits[1].fileName, "b.avi");
  hits[1].fileSize = 99;
  hits[1].itemIndex = 0x1234;
  u8 data[1024];
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a shifted copy is
  // noticed. Byte 2 is 2 * 7 + 1 = 15; byte 1023 is 7162, cut to 250.
  for (int i = 0; i < 1024; ++i) data[i] = static_cast<u8>(i * 7 + 1);

  // One hit takes 138 bytes: 128 for the name, 8 for the size, 2 for the index. The first starts
  // at 26, the second at 26 + 138 = 164. A reply without hits ends after 12 bytes and carries no
  // owner text. File data stays at 1032 bytes even for a count of 3, with zeros from offset 11 on.
  // Some builders refer to hits and data by reference, so both must outlive this table.
  std::vector<LayoutCase> cases = {
      {"search request", [](u8* o) { return BuildSearchRequest(o, 0x0A0B, "word"); }, 48, 142,
       {{6, 2, 0x0A0B}, {136, 1, 0}}, {{8, "word"}}},
      {"file request",
       [](u8* o) { return BuildFileRequest(o, "me", "owner", "file.zip", 0x3344, 2, 0x1122334455ull, 0x10000ull); },
       49, 182, {{162, 2, 0x3344}, {164, 2, 2}, {166, 8, 0x1122334455ull}, {174, 8, 0x10000}},
       {{6, "me"}, {20, "owner"}, {34, "file.zip"}}},
      {"data ack", [](u8* o) { return BuildDataAck(o, 62, 1024, 3); }, 50, 12, {{6, 2, 62}, {8, 2, 1024}, {10, 2, 3}}, {}},
      {"close request", [](u8* o) { return BuildEmptyPacket(o, PK_PEER_CLOSE_REQUEST); }, 51, 6, {}, {}},
      {"stats request", [](u8* o) { return BuildEmptyPacket(o, PK_PEER_STATS_REQUEST); }, 52, 6, {}, {}},
      {"file table request", [](u8* o) { return BuildTableRequest(o, PK_PEER_FILE_TABLE_REQUEST, 1); }, 53, 8,
       {{6, 2, 1}}, {}},
      {"folder table request", [](u8* o) { return BuildTableRequest(o, PK_PEER_FOLDER_TABLE_REQUEST, 0); }, 54, 8,
       {{6, 2, 0}}, {}},
      {"no hits", [](u8* o) { return BuildSearchHits(o, nullptr, 0, 0xFFFF, 1, "x"); }, 160, 12,
       {{6, 2, 0}, {8, 2, 0xFFFF}, {10, 2, 1}}, {}},
      {"two hits", [&](u8* o) { return BuildSearchHits(o, hits, 2, 0xFFFF, 0, "owner1"); }, 160, 26 + 2 * 138,
       {{6, 2, 2}, {8, 2, 0xFFFF}, {10, 2, 0}, {26 + 128, 8, 0x0102030405ull}, {26 + 136, 2, 7},
        {164 + 128, 8, 99}, {164 + 136, 2, 0x1234}},
       {{12, "owner1"}, {26, "a.mp3"}, {164, "b.avi"}}},
      {"refusal", [](u8* o) { return BuildRefusal(o, REFUSE_STOPPED); }, 161, 10, {{6, 4, 0x1000000}}, {}},
      {"file data", [&](u8* o) { return BuildFileData(o, data, 1024); }, 162, 1032,
       {{6, 2, 1024}, {8, 1, 1}, {8 + 1023, 1, static_cast<u8>(1023 * 7 + 1)}}, {}},
      {"short file data", [&](u8* o) { return BuildFileData(o, data, 3); }, 162, 1032,
       {{6, 2, 3}, {10, 1, 15}, {11, 1, 0}, {1031, 1, 0}}, {}},
      {"close ack", [](u8* o) { return BuildEmptyPacket(o, PK_PEER_CLOSE_ACK); }, 163, 6, {}, {}},
      {"stats", [](u8* o) { return BuildStats(o, 1, 2, 3, 0x01020304); }, 164, 22,
       {{6, 4, 1}, {10, 4, 2}, {14, 4, 3}, {18, 4, 0x01020304}}, {}},
      {"file table piece", [&](u8* o) { return BuildTablePiece(o, PK_PEER_FILE_TABLE_PIECE, 2048, data, 1024); }, 165,
       1036, {{6, 2, 1024}, {8, 4, 2048}, {12, 1, 1}, {1035, 1, static_cast<u8>(1023 * 7 + 1)}}, {}},
      {"last folder piece", [&](u8* o) { return BuildTablePiece(o, PK_PEER_FOLDER_TABLE_PIECE, 4096, data, 0); }, 166,
       1036, {{6, 2, 0}, {8, 4, 4096}, {12, 1, 0}}, {}},
      {"closed", [](u8* o) { return BuildEmptyPacket(o, PK_CLOSED); }, 241, 6, {}, {}},
      {"connected", [](u8* o) { return BuildEmptyPacket(o, PK_CONNECTED); }, 247, 6, {}, {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler is neither zero nor text, so a byte the builder forgot is not mistaken for a
    // zeroed one. 1100 exceeds the largest packet here, 1036 bytes, so the byte after the packet
    // can be inspected.
    std::vector<u8> out(1100, 0xEE);
    ASSERT_EQ(c.build(out.data()), c.size);
    EXPECT_EQ(Le(&out[0], 2), 0x2F1Fu);
    EXPECT_EQ(Le(&out[2], 2), c.size);
    EXPECT_EQ(Le(&out[4], 2), c.kind);
    EXPECT_EQ(out[c.size], 0xEE) << "wrote past the packet";
    for (const Field& f : c.fields)
      EXPECT_EQ(f.width == 8 ? Le64(&out[f.offset]) : Le(&out[f.offset], f.width), f.value) << "offset " << f.offset;
    for (const auto& t : c.texts) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[t.first])), t.second);
      EXPECT_EQ(out[t.first + t.second.size()], 0);
    }
  }
}

TEST(PeerPackets, TextsAreCutToTheirRoomsWithZeroTails) {
  std::string longId(20, 'i'), longName(200, 'n');
  u8 out[182];
  std::memset(out, 0xEE, sizeof out);
  // Ids of 20 characters and a name of 200 are all longer than their rooms.
  BuildFileRequest(out, longId.c_str(), longId.c_str(), longName.c_str(), 0, 1, 0, 0);
  // Each id room is 14 bytes but takes only 12 characters, which leaves two zeros: the first room
  // fills 6 to 17, has zeros at 18 and 19, and the second begins at 20.
  for (u32 base : {6u, 20u}) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + base)), std::string(12, 'i'));
    EXPECT_EQ(out[base + 12], 0);
    EXPECT_EQ(out[base + 13], 0);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 34)), std::string(127, 'n'));

  u8 req[142];
  BuildSearchRequest(req, 0, "ab");
  // Starts behind the two letters at 8 and 9 and runs through the word room, which ends at 136,
  // and the six filter bytes.
  for (int i = 8 + 2; i < 142; ++i) EXPECT_EQ(req[i], 0) << i;  // room tail and the empty filter
}

TEST(PeerPackets, ReadersTakeWhatTheBuildersWrite) {
  // Larger than the largest packet built here, 26 + 10 * 138 = 1406 bytes. The readers get this
  // full size as the bytes available, so bytes behind the announced length must not cause a
  // refusal.
  u8 buf[1500];
  BuildFileRequest(buf, "me", "owner", "f.txt", 3, 2, 5000, 1024);
  PeerFileRequest fr;
  ASSERT_EQ(ReadFileRequest(buf, sizeof buf, fr), 1);
  EXPECT_STREQ(fr.ownerId, "owner");
  EXPECT_EQ(static_cast<u64>(fr.resumeOffset), 1024u);
  // The unary plus makes a plain int of the field, so the macro binds its reference to a temporary
  // and not to the packet's member.
  EXPECT_EQ(+fr.itemIndex, 3);

  SearchHit hits[10] = {};
  for (int i = 0; i < 10; ++i) {
    std::snprintf(hits[i].fileName, sizeof hits[i].fileName, "hit%d", i);
    hits[i].itemIndex = static_cast<u16>(i + 40);
  }
  BuildSearchHits(buf, hits, 10, 50, 0, "own");
  PeerSearchHitsHead head;
  SearchHit got[10];
  ASSERT_EQ(ReadSearchHits(buf, sizeof buf, head, got), 1);
  EXPECT_EQ(+head.hitCount, 10);
  EXPECT_EQ(+head.nextIndex, 50);
  EXPECT_STREQ(got[9].fileName, "hit9");
  EXPECT_EQ(+got[9].itemIndex, 49);

  // With a count of zero there are no bytes to copy, so the source may be null. The offset equals
  // the table size of 1024 passed to the reader, which is still inside because 1024 + 0 does not
  // exceed it.
  BuildTablePiece(buf, PK_PEER_FOLDER_TABLE_PIECE, 1024, nullptr, 0);
  PeerTablePiece piece;
  EXPECT_EQ(ReadTablePiece(buf, sizeof buf, PK_PEER_FOLDER_TABLE_PIECE, 1024, piece), 1);
  EXPECT_EQ(+piece.byteCount, 0);
}

TEST(PeerPackets, ReadersForceTheNulsOfTextRooms) {
  std::vector<u8> p = Packet(182, 49);
  // Fills the whole payload, 6 to 181, so any NUL found afterwards was put there by the reader.
  std::memset(&p[6], 'x', 176);
  PeerFileRequest fr;
  ASSERT_EQ(ReadFileRequest(p.data(), p.size(), fr), 1);
  EXPECT_EQ(std::strlen(fr.requesterId), 12u);
  EXPECT_EQ(std::strlen(fr.ownerId), 12u);
  EXPECT_EQ(std::strlen(fr.fileName), 127u);

  std::vector<u8> s = Packet(142, 48);
  // Covers the 128-byte word room and the 6-byte filter room, which leaves 127 and 5 characters
  // once the last byte of each is forced to zero.
  std::memset(&s[8], 'w', 134);
  PeerSearchRequest sr;
  ASSERT_EQ(ReadSearchRequest(s.data(), s.size(), sr), 1);
  EXPECT_EQ(std::strlen(sr.searchWord), 127u);
  EXPECT_EQ(std::strlen(sr.extFilter), 5u);

  std::vector<u8> h = Packet(26 + 138, 160);
  // The count must be 1 to agree with the length of 26 + 138; otherwise the packet would be
  // refused before its texts matter.
  PutLe(h, 6, 1, 2);
  std::memset(&h[12], 'o', 14 + 138);
  PeerSearchHitsHead head;
  SearchHit hit;
  ASSERT_EQ(ReadSearchHits(h.data(), h.size(), head, &hit), 1);
  // The owner id keeps 13 characters here, not 12 as in a file request: only the last byte of the
  // 14-byte room is forced.
  EXPECT_EQ(std::strlen(head.ownerId), 13u);
  EXPECT_EQ(std::strlen(hit.fileName), 127u);
}

TEST(PeerPackets, ReadersRefuseWrongSizesKindsAndHeads) {
  PeerFileRequest fr;
  PeerDataAck ack;
  PeerRefusal ref;
  PeerFileData fd;
  PeerStats st;
  PeerTableRequest tr;
  PeerSearchRequest sr;
  struct Case {
    const char* name;
    std::vector<u8> packet;
    // Runs one reader and passes on its result; the structs it fills belong to the test and are
    // captured by reference.
    std::function<int(const std::vector<u8>&)> read;
  };
  std::vector<u8> badMagic = Packet(12, 50);
  // Only the low byte of the magic changes. Length and kind stay right for a data ack, so nothing
  // else can cause the refusal.
  badMagic[0] = 0x20;
  std::vector<u8> cut = Packet(182, 49);
  cut.resize(100);  // the head says 182, only 100 bytes are there
  // The table request case has the right size, and its head agrees with the kind the caller asks
  // for, yet it is refused because 52 is no table request; those are 53 and 54.
  std::vector<Case> cases = {
      {"file request one byte short", Packet(181, 49), [&](auto& p) { return ReadFileRequest(p.data(), p.size(), fr); }},
      {"file request not all there", cut, [&](auto& p) { return ReadFileRequest(p.data(), p.size(), fr); }},
      {"ack of another kind", Packet(12, 51), [&](auto& p) { return ReadDataAck(p.data(), p.size(), ack); }},
      {"ack with a bad magic", badMagic, [&](auto& p) { return ReadDataAck(p.data(), p.size(), ack); }},
      {"refusal too long", Packet(11, 161), [&](auto& p) { return ReadRefusal(p.data(), p.size(), ref); }},
      {"data packet short", Packet(1031, 162), [&](auto& p) { return ReadFileData(p.data(), p.size(), fd); }},
      {"stats too long", Packet(23, 164), [&](auto& p) { return ReadStats(p.data(), p.size(), st); }},
      {"table request as kind 52", Packet(8, 52),
       [&](auto& p) { return ReadTableRequest(p.data(), p.size(), 52, tr); }},
      {"search request long", Packet(143, 48), [&](auto& p) { return ReadSearchRequest(p.data(), p.size(), sr); }},
      {"close request with payload", Packet(8, 51),
       [&](auto& p) { return ReadEmptyPacket(p.data(), p.size(), 51); }},
      {"head only five bytes", std::vector<u8>(5, 0), [&](auto& p) { return ReadEmptyPacket(p.data(), p.size(), 51); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.packet), 0) << c.name;
  // The accepted counterpart: six bytes and the matching kind. The temporary vector lives until
  // the whole statement ends, so its data pointer holds during the call.
  EXPECT_EQ(ReadEmptyPacket(Packet(6, 52).data(), 6, 52), 1);
}

TEST(PeerPackets, SearchHitLengthsMustMatchTheCount) {
  struct Case {
    u16 length;
    u16 hitCount;
    int ok;
  };
  // A reply is taken when its count is 1 to 10 and its length is exactly 26 + 138 * count.
  const Case cases[] = {
      {12, 0, 0},               // the reply without hits ends the probe
      {26, 0, 0},               // a head with no hits
      {26 + 138, 1, 1},         //
      {26 + 138 * 10, 10, 1},   //
      {26 + 138 * 2, 1, 0},     // more bytes than hits
      {26 + 138, 2, 0},         // fewer bytes than hits
      {26 + 138 * 11, 11, 0},   // above ten hits: no hit is taken
      {20, 1, 0},               // shorter than the fixed head
  };
  for (const Case& c : cases) {
    std::vector<u8> p = Packet(c.length, 160);
    PutLe(p, 6, c.hitCount, 2);
    PeerSearchHitsHead head;
    // Room for ten hits, the most a reader may store, so a count of 11 has to be refused before
    // any copying.
    SearchHit hits[10];
    EXPECT_EQ(ReadSearchHits(p.data(), p.size(), head, hits), c.ok) << c.length << " bytes, " << c.hitCount << " hits";
  }
}

TEST(PeerPackets, StatsBoundsIncludeTheFolderTable) {
  struct Case {
    u32 files, folders, fileTable, folderTable;
    int ok;
  };
  // The first row sits exactly on all four limits and passes; the others each exceed a single
  // limit with the rest at zero.
  const Case cases[] = {
      {32768, 8192, 1048576, MAX_FOLDER_TABLE_BYTES, 1},
      {32769, 0, 0, 0, 0},
      {0, 8193, 0, 0, 0},
      {0, 0, 1048577, 0, 0},
      {0, 0, 0, MAX_FOLDER_TABLE_BYTES + 1, 0},
      {0, 0, 0, 0xFFFFFFFF, 0},  // would have the client allocate 4 GB
  };
  // The limit must hold 8192 * 264 = 2,162,688 bytes, 8192 being the largest folder count taken
  // below, and stay under 4,194,304.
  EXPECT_GE(MAX_FOLDER_TABLE_BYTES, 8192u * 264u);
  EXPECT_LT(MAX_FOLDER_TABLE_BYTES, 4u * 1024 * 1024);
  for (const Case& c : cases) {
    u8 buf[22];
    BuildStats(buf, c.files, c.folders, c.fileTable, c.folderTable);
    PeerStats st;
    EXPECT_EQ(ReadStats(buf, sizeof buf, st), c.ok) << c.files << " " << c.folders << " " << c.fileTable << " "
                                                    << c.folderTable;
  }
}

TEST(PeerPackets, TablePiecesStayInsideThePacketAndTheTable) {
  struct Case {
    const char* name;
    u16 length;
    u16 byteCount;
    u32 offset;
    u32 tableSize;
    int ok;
  };
  // A piece needs a count of at most 1024, a packet of at least 12 + count bytes, and offset +
  // count within the table. A 112-byte packet holds 100 bytes but not 101. In the last row
  // 0xFFFFFE00 + 1024 wraps to 0x200 in 32 bits, which would look like a place inside the table.
  const Case cases[] = {
      {"full piece", 1036, 1024, 0, 1024, 1},
      {"last piece at the end", 1036, 0, 2048, 2048, 1},
      {"piece past the table", 1036, 1024, 1024, 2047, 0},
      {"count above 1024", 1036, 1025, 0, 1 << 20, 0},
      {"packet too short for its count", 112, 101, 0, 1 << 20, 0},
      {"shorter packet holding its count", 112, 100, 0, 1 << 20, 1},
      {"offset wraps", 1036, 1024, 0xFFFFFE00u, 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    std::vector<u8> p = Packet(c.length, 165);
    PutLe(p, 6, c.byteCount, 2);
    PutLe(p, 8, c.offset, 4);
    PeerTablePiece piece;
    EXPECT_EQ(ReadTablePiece(p.data(), p.size(), 165, c.tableSize, piece), c.ok) << c.name;
  }
  std::vector<u8> p = Packet(1036, 165);
  PeerTablePiece piece;
  // Count and offset are zero and the size is right, so only the kind, 165 against the wanted 166,
  // can be refused.
  EXPECT_EQ(ReadTablePiece(p.data(), p.size(), 166, 1024, piece), 0) << "kind mismatch";
}
