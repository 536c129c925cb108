// The personal server against a scripted inbound side: searches, statistics, table
// pieces, file requests with their checks, the windows, the payment watch, the
// dispatcher's hold during a scan and the reachability probe; the tie between an
// upload record and its connection, and answers that wait for room.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/engine/clock.h"
#include "client/engine/credit.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/records.h"
#include "client/engine/settings.h"
#include "share_fixture.h"
#include "tests/support/interface_trace.h"
#include "tests/support/message_capture.h"

namespace {

typedef std::vector<u8> Bytes;

struct FakeSlot {
  bool open = true;
  std::deque<Bytes> incoming;
  std::vector<Bytes> sent;
  u32 room = INBOUND_SEND_SIZE;  // send room the slot reports
  u16 chunks = 0;
  u16 upload = 0xFFFF;
  bool uploading = false;
  const Bytes* file = nullptr;
  u64 position = 0;
  u32 readError = 0;
  int goodReads = 0;  // reads that still succeed before readError applies
  int fresh = 0;
  bool blocked = false;  // the socket takes nothing: flushes free no room
  bool underway = false;  // a table with pieces left to ask for
  std::vector<size_t> flushes;  // packets appended (since the last TakeSent) at each flush
};

FakeSlot slots[63];
Bytes taken;
std::map<std::string, Bytes> files;  // "folder\name" -> contents
std::vector<Bytes> central;
u32 now = 500000;

u16 Get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 Get32(const u8* p) { return Get16(p) | static_cast<u32>(Get16(p + 2)) << 16; }
u64 Get64(const u8* p) { return Get32(p) | static_cast<u64>(Get32(p + 4)) << 32; }
void Put16(Bytes& b, size_t at, u16 v) {
  b[at] = static_cast<u8>(v);
  b[at + 1] = static_cast<u8>(v >> 8);
}
void Put64(Bytes& b, size_t at, u64 v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}

Bytes Packet(u16 kind, u16 length) {
  Bytes p(length, 0);
  Put16(p, 0, 0x2F1F);
  Put16(p, 2, length);
  Put16(p, 4, kind);
  return p;
}
u16 KindOf(const Bytes& p) { return Get16(p.data() + 4); }

u8* Dequeue(u32 s) {
  if (s >= 63 || !slots[s].open || slots[s].incoming.empty()) return nullptr;
  taken = slots[s].incoming.front();
  slots[s].incoming.pop_front();
  return taken.data();
}
u16 Peek(u32 s) { return slots[s].open && !slots[s].incoming.empty() ? KindOf(slots[s].incoming.front()) : 0; }
void Fresh(u32 s) { ++slots[s].fresh; }
u8* Append(u32 s, u16 length) {
  if (!slots[s].open || slots[s].room < length) return nullptr;
  slots[s].room -= length;
  slots[s].sent.push_back(Bytes(length, 0xCC));
  Bytes& p = slots[s].sent.back();
  Put16(p, 0, 0x2F1F);
  Put16(p, 2, length);
  return p.data();
}
u32 Room(u32 s) { return slots[s].open ? slots[s].room : 0; }
void Flush(u32 s) {
  slots[s].flushes.push_back(slots[s].sent.size());
  if (!slots[s].blocked) slots[s].room = INBOUND_SEND_SIZE;
}
// As the peer network ends a slot's upload: the record only when it is still tied.
void Underway(u32 s, int underway) { slots[s].underway = underway != 0; }
void EndUpload(u32 s) {
  FakeSlot& f = slots[s];
  f.file = nullptr;
  if (f.uploading) {
    f.uploading = false;
    if (peerNetwork.uploadsOpen) --peerNetwork.uploadsOpen;
    EndSlotUpload(s, f.upload);
  }
  f.upload = 0xFFFF;
  f.chunks = 0;
}
int Close(u32 s) {
  if (!slots[s].open) return 0;
  slots[s].open = false;
  slots[s].incoming.clear();
  EndUpload(s);
  return 1;
}
u32 OpenFile(u32 s, const char* folder, const char* name, u64 offset, u16 index) {
  FakeSlot& f = slots[s];
  if (!f.uploading) ++peerNetwork.uploadsOpen;  // counted once per connection
  f.uploading = true;
  f.upload = index;
  f.chunks = 0;
  auto it = files.find(std::string(folder) + "\\" + name);
  if (it == files.end()) return 2;
  if (offset > it->second.size()) return 131;
  f.file = &it->second;
  f.position = offset;
  return 0;
}
u32 Read(u32 s, u8* buffer, u32* count) {
  FakeSlot& f = slots[s];
  if (!f.file) return 6;
  if (f.readError) {
    if (f.goodReads <= 0) return f.readError;
    --f.goodReads;
  }
  u64 left = f.file->size() - f.position;
  *count = static_cast<u32>(left < 1024 ? left : 1024);
  std::memcpy(buffer, f.file->data() + f.position, *count);
  f.position += *count;
  if (*count < 1024) f.file = nullptr;
  return 0;
}
u16 UploadIndex(u32 s) { return slots[s].open ? slots[s].upload : 0xFFFF; }
u16* Chunks(u32 s) { return s < 63 ? &slots[s].chunks : nullptr; }
void Tip() {}
void Central(const u8* p, u16 length) { central.push_back(Bytes(p, p + length)); }
u32 Now() { return now; }

class ServerTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    savedIo = personalServerIo;
    personalServerIo = PersonalServerIo{Dequeue, Peek,    Fresh,       Append, Room,  Flush,  Close,
                                        OpenFile, Read,   UploadIndex, Chunks, Tip,   Central, nullptr, EndUpload,
                                        nullptr,  Underway};
    for (FakeSlot& s : slots) s = FakeSlot{};
    files.clear();
    central.clear();
    now = 500000;
    clockHook = Now;
    peerNetwork.notServing = 0;
    peerNetwork.uploadsOpen = 0;
    settings.uploadLimit = 3;
    settings.adultContent = 1;
    // Share: folder 0 "S:\share" with fileCount files.
    fakeTree["S:\\share"] = {};
  }
  void TearDown() override {
    personalServerIo = savedIo;
    clockHook = nullptr;
    peerNetwork.notServing = 1;
    ShareTest::TearDown();
  }

  // An index of `names` in S:\share, sizes given, built by a scan.
  void Share(const std::vector<std::pair<std::string, u64>>& list) {
    for (auto& e : list) fakeTree["S:\\share"].push_back({e.first, false, e.second});
    StartShareScan("S:\\share", "", "");
    shareScanRunning = 0;
  }
  Bytes& File(const std::string& name, size_t size) {
    Bytes& b = files["S:\\share\\" + name];
    b.resize(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<u8>(i * 7 + 3);
    return b;
  }

  static Bytes Search(u16 start, const char* word) {
    Bytes p = Packet(48, 142);
    Put16(p, 6, start);
    std::memcpy(p.data() + 8, word, std::strlen(word));
    return p;
  }
  static Bytes FileRequest(const char* requester, const char* owner, const char* name, u16 item, u16 speed, u64 size,
                           u64 resume) {
    Bytes p = Packet(49, 182);
    std::memcpy(p.data() + 6, requester, std::strlen(requester));
    std::memcpy(p.data() + 20, owner, std::strlen(owner));
    std::memcpy(p.data() + 34, name, std::strlen(name));
    Put16(p, 162, item);
    Put16(p, 164, speed);
    Put64(p, 166, size);
    Put64(p, 174, resume);
    return p;
  }
  static Bytes Ack(u16 count, u16 size, u16 speed) {
    Bytes p = Packet(50, 12);
    Put16(p, 6, count);
    Put16(p, 8, size);
    Put16(p, 10, speed);
    return p;
  }
  static Bytes TableRequest(u16 kind, u16 mode) {
    Bytes p = Packet(kind, 8);
    Put16(p, 6, mode);
    return p;
  }

  // Queues the packets on slot s and runs one dispatch pass.
  void Run(u32 s, const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets) slots[s].incoming.push_back(p);
    DispatchInboundPackets();
  }
  std::vector<Bytes> TakeSent(u32 s) {
    std::vector<Bytes> out;
    out.swap(slots[s].sent);
    slots[s].flushes.clear();
    return out;
  }
  static int DataPackets(const std::vector<Bytes>& sent) {
    int n = 0;
    for (const Bytes& p : sent) n += KindOf(p) == 162;
    return n;
  }
  static u32 RefusalOf(const std::vector<Bytes>& sent) {
    for (const Bytes& p : sent)
      if (KindOf(p) == 161) return Get32(p.data() + 6);
    return 0;
  }

  PersonalServerIo savedIo{};
};

TEST_F(ServerTest, SearchIsAnsweredInPagesOfTenWithTheNextIndex) {
  std::vector<std::pair<std::string, u64>> list;
  for (int i = 0; i < 25; ++i) list.push_back({(i % 2 ? "clip" : "song") + std::to_string(i) + ".avi", 100u + i});
  Share(list);
  Run(0, {Search(0, "SONG")});
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& r = sent[0];
  ASSERT_EQ(r.size(), 26u + 138 * 10);
  EXPECT_EQ(KindOf(r), 160);
  EXPECT_EQ(Get16(&r[6]), 10);
  EXPECT_EQ(Get16(&r[8]), 19);  // the tenth hit is item 18
  EXPECT_EQ(Get16(&r[10]), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&r[12]), "pindo");
  const u8* hit = &r[26 + 138 * 3];
  EXPECT_STREQ(reinterpret_cast<const char*>(hit), "song6.avi");
  EXPECT_EQ(Get64(hit + 128), 106u);
  EXPECT_EQ(Get16(hit + 136), 6);
  EXPECT_EQ(r[26 + 138 * 10 - 1 - 10], 0);  // name room zero after the text

  // The next page, then a start beyond the last match and beyond the index.
  Run(0, {Search(19, "song"), Search(25, "song"), Search(500, "")});
  sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Get16(&sent[0][6]), 3);
  EXPECT_EQ(Get16(&sent[0][8]), 0xFFFF);
  EXPECT_EQ(sent[0].size(), 26u + 138 * 3);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(sent[i].size(), 12u);
    EXPECT_EQ(Get16(&sent[i][6]), 0);
    EXPECT_EQ(Get16(&sent[i][8]), 0xFFFF);
  }
  EXPECT_TRUE(slots[0].open);
}

TEST_F(ServerTest, ExactlyTenHitsGiveTheNextIndexEvenWithoutMore) {
  std::vector<std::pair<std::string, u64>> list;
  for (int i = 0; i < 10; ++i) list.push_back({"a" + std::to_string(i), 1});
  list.push_back({"zzz", 1});
  Share(list);
  Run(0, {Search(0, "a")});
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Get16(&sent[0][6]), 10);
  EXPECT_EQ(Get16(&sent[0][8]), 10);
}

TEST_F(ServerTest, AWrongSizeOrNotServingClosesWithoutReply) {
  Share({{"a.avi", 10}});
  struct Case {
    u16 kind;
    u16 length;
  } cases[] = {{48, 141}, {49, 183}, {50, 11}, {51, 7}, {52, 8}, {53, 6}, {54, 9}, {208, 12}};
  for (const Case& c : cases) {
    slots[1] = FakeSlot{};
    slots[1].upload = 0;
    Run(1, {Packet(c.kind, c.length), Packet(52, 6)});
    EXPECT_FALSE(slots[1].open) << c.kind;
    EXPECT_TRUE(slots[1].sent.empty()) << c.kind;
  }
  peerNetwork.notServing = 1;
  u16 kinds[] = {48, 49, 50, 51, 52, 53, 54};
  u16 sizes[] = {142, 182, 12, 6, 6, 8, 8};
  for (int i = 0; i < 7; ++i) {
    slots[2] = FakeSlot{};
    Run(2, {Packet(kinds[i], sizes[i])});
    EXPECT_FALSE(slots[2].open) << kinds[i];
    EXPECT_TRUE(slots[2].sent.empty()) << kinds[i];
  }
}

TEST_F(ServerTest, StatsAndBothTablesGoPieceByPiece) {
  Share({{"a.avi", 10}, {"b.avi", 20}});
  // Tables of chosen sizes stand in for the packed ones.
  Bytes fileTable(2048), folderTable(70000);
  for (size_t i = 0; i < fileTable.size(); ++i) fileTable[i] = static_cast<u8>(i);
  for (size_t i = 0; i < folderTable.size(); ++i) folderTable[i] = static_cast<u8>(i * 3);
  u8* savedFile = shareIndex.packedFileTable;
  u8* savedFolder = shareIndex.packedFolderTable;
  u32 savedFileSize = shareIndex.packedFileTableSize, savedFolderSize = shareIndex.packedFolderTableSize;
  shareIndex.packedFileTable = fileTable.data();
  shareIndex.packedFileTableSize = 2048;
  shareIndex.packedFolderTable = folderTable.data();
  shareIndex.packedFolderTableSize = 70000;

  Run(0, {Packet(52, 6)});
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 22u);
  EXPECT_EQ(Get32(&sent[0][6]), 2u);
  EXPECT_EQ(Get32(&sent[0][10]), 1u);
  EXPECT_EQ(Get32(&sent[0][14]), 2048u);
  EXPECT_EQ(Get32(&sent[0][18]), 70000u);

  // A table of exactly 2048 bytes: 1024, 1024 and 0, all in the first burst.
  Run(0, {TableRequest(53, 0)});
  sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 3u);
  u16 counts[] = {1024, 1024, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(KindOf(sent[i]), 165);
    EXPECT_EQ(sent[i].size(), 1036u);
    EXPECT_EQ(Get16(&sent[i][6]), counts[i]);
    EXPECT_EQ(Get32(&sent[i][8]), 1024u * i);
  }
  EXPECT_EQ(Bytes(sent[1].begin() + 12, sent[1].end()), Bytes(fileTable.begin() + 1024, fileTable.end()));
  EXPECT_EQ(sent[2][12], 0);
  EXPECT_FALSE(slots[0].underway) << "the table went whole";
  Run(0, {TableRequest(53, 1)});
  EXPECT_TRUE(TakeSent(0).empty());  // past the end: nothing
  EXPECT_FALSE(slots[0].underway);

  // 70000 bytes: a burst of 62 full pieces, then one piece per request.
  Run(0, {TableRequest(54, 0)});
  sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 62u);
  EXPECT_EQ(Get32(&sent[61][8]), 61u * 1024);
  EXPECT_TRUE(slots[0].underway) << "pieces are left to ask for";
  Bytes got;
  for (const Bytes& p : sent) got.insert(got.end(), p.begin() + 12, p.begin() + 12 + Get16(&p[6]));
  for (int i = 0; i < 7; ++i) {
    Run(0, {TableRequest(54, 7)});
    sent = TakeSent(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(KindOf(sent[0]), 166);
    got.insert(got.end(), sent[0].begin() + 12, sent[0].begin() + 12 + Get16(&sent[0][6]));
    EXPECT_EQ(slots[0].underway, i < 6) << i;
  }
  EXPECT_EQ(Get16(&sent[0][6]), 70000 - 68 * 1024);
  EXPECT_EQ(got, folderTable);
  // A burst stops where the send buffer has no room, and the rest follows on request.
  slots[0].room = 1036 * 5 + 1000;
  slots[0].blocked = true;
  Run(0, {TableRequest(54, 0)});
  EXPECT_EQ(TakeSent(0).size(), 5u);
  EXPECT_EQ(slots[0].chunks, 5);
  EXPECT_TRUE(slots[0].underway);

  shareIndex.packedFileTable = savedFile;
  shareIndex.packedFolderTable = savedFolder;
  shareIndex.packedFileTableSize = savedFileSize;
  shareIndex.packedFolderTableSize = savedFolderSize;
}

TEST_F(ServerTest, FileRequestChecksRunInOrder) {
  Share({{"movie.avi", 5000}, {"gone.avi", 100}});
  File("movie.avi", 5000);
  struct Case {
    const char* what;
    const char* requester;
    const char* owner;
    const char* name;
    u16 item;
    u64 size;
    u64 resume;
    u32 busyUploads;
    u32 code;
  } cases[] = {
      {"item beyond the index", "bob", "pindo", "movie.avi", 2, 5000, 0, 0, 2},
      {"name in another case", "bob", "pindo", "MOVIE.avi", 0, 5000, 0, 0, 2},
      {"other size", "bob", "pindo", "movie.avi", 0, 5001, 0, 0, 2},
      {"resume beyond the size", "bob", "pindo", "movie.avi", 0, 5000, 5001, 0, 2},
      {"another owner", "bob", "pindos", "movie.avi", 0, 5000, 0, 0, 2},
      {"another owner before the limit", "bob", "x", "movie.avi", 0, 5000, 0, 3, 2},
      {"upload limit reached", "bob", "pindo", "movie.avi", 0, 5000, 0, 3, 0xFFFFFF},
      {"file vanished from the folder", "bob", "pindo", "gone.avi", 1, 100, 0, 0, 2},
  };
  for (const Case& c : cases) {
    slots[0] = FakeSlot{};
    peerNetwork.uploadsOpen = c.busyUploads;
    Run(0, {FileRequest(c.requester, c.owner, c.name, c.item, 1, c.size, c.resume)});
    std::vector<Bytes> sent = TakeSent(0);
    ASSERT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(KindOf(sent[0]), 161) << c.what;
    EXPECT_EQ(sent[0].size(), 10u) << c.what;
    EXPECT_EQ(RefusalOf(sent), c.code) << c.what;
    EXPECT_EQ(DataPackets(sent), 0) << c.what;
  }
  // The vanished file's record is disconnected.
  int u = -1;
  for (u32 i = 0; i < MAX_UPLOADS; ++i)
    if (records.uploads[i].state != US_FREE && std::strcmp(records.uploads[i].fileName, "gone.avi") == 0) u = static_cast<int>(i);
  ASSERT_GE(u, 0);
  EXPECT_EQ(records.uploads[u].state, US_DISCONNECTED);

  // A folder record without a path.
  slots[0] = FakeSlot{};
  peerNetwork.uploadsOpen = 0;
  std::free(shareIndex.folders[0].fullPath);
  shareIndex.folders[0].fullPath = nullptr;
  Run(0, {FileRequest("bob", "pindo", "movie.avi", 0, 1, 5000, 0)});
  EXPECT_EQ(RefusalOf(TakeSent(0)), 2u);
}

TEST_F(ServerTest, WindowsByPaymentAndSpeedClassAndTheirRefill) {
  Share({{"big.bin", 200000}});
  Bytes& content = File("big.bin", 200000);
  Run(0, {FileRequest("bob", "pindo", "big.bin", 0, SPEED_NORMAL, 200000, 0)});
  std::vector<Bytes> sent = TakeSent(0);
  EXPECT_EQ(DataPackets(sent), 62);
  EXPECT_EQ(Bytes(sent[5].begin() + 8, sent[5].end()), Bytes(content.begin() + 5 * 1024, content.begin() + 6 * 1024));
  UploadRecord& r = records.uploads[slots[0].upload];
  EXPECT_EQ(r.state, US_CONNECTING);
  EXPECT_EQ(r.sent, 0u);
  EXPECT_EQ(r.lastCreditTime, now);
  EXPECT_EQ(slots[0].chunks, 62);

  // Each acknowledgement refills the window; the first makes the upload transferring.
  Run(0, {Ack(62, 1024, SPEED_NORMAL)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 62);
  EXPECT_EQ(r.state, US_TRANSFERRING);
  EXPECT_EQ(r.sent, 62u * 1024);
  Run(0, {Ack(10, 1024, SPEED_NORMAL)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 10);

  // Payments late: at most 3 in flight; a reduced requester: 1.
  now += PAYMENT_LATE_MS;
  Run(0, {Ack(62, 1024, SPEED_NORMAL)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 3);
  EXPECT_EQ(slots[0].chunks, 3);
  Run(0, {Ack(1, 1024, SPEED_NORMAL)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 1);
  now -= PAYMENT_LATE_MS;
  Run(0, {Ack(3, 1024, SPEED_REDUCED)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 1);
  Run(0, {Ack(1, 1024, SPEED_LOWEST)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 1);
}

// A window's data packets are appended and go out in one send, after the last of
// them; so do a refill, the short last packet, and the packets before a refusal.
TEST_F(ServerTest, AWindowGoesOutInOneSend) {
  Share({{"big.bin", 200000}, {"bad.bin", 200000}});
  File("big.bin", 200000);
  File("bad.bin", 200000);
  Run(0, {FileRequest("bob", "pindo", "big.bin", 0, SPEED_NORMAL, 200000, 0)});
  EXPECT_EQ(slots[0].flushes, std::vector<size_t>{62});
  EXPECT_EQ(DataPackets(TakeSent(0)), 62);
  Run(0, {Ack(62, 1024, SPEED_NORMAL)});
  EXPECT_EQ(slots[0].flushes, std::vector<size_t>{62});
  TakeSent(0);
  // Up to the end: 195 full packets and the short one, then nothing more to send.
  Run(0, {Ack(62, 1024, SPEED_NORMAL), Ack(62, 1024, SPEED_NORMAL)});
  EXPECT_EQ(slots[0].flushes, (std::vector<size_t>{62, 62 + 10}));
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(DataPackets(sent), 72);
  EXPECT_EQ(Get16(&sent.back()[6]), 200000 - 195 * 1024);
  Run(0, {Ack(62, 1024, SPEED_NORMAL)});
  EXPECT_TRUE(slots[0].flushes.empty());

  // A socket that takes nothing: what fits is appended and offered once.
  slots[1].room = 1032 * 5 + 1000;
  slots[1].blocked = true;
  Run(1, {FileRequest("carol", "pindo", "bad.bin", 1, SPEED_NORMAL, 200000, 0)});
  EXPECT_EQ(slots[1].flushes, std::vector<size_t>{5});
  EXPECT_EQ(DataPackets(TakeSent(1)), 5);

  // A read error in the middle of a refill: the packets read, then the refusal.
  slots[1].room = INBOUND_SEND_SIZE;
  slots[1].blocked = false;
  Run(1, {Ack(5, 1024, SPEED_NORMAL)});
  TakeSent(1);
  slots[1].readError = 23;
  slots[1].goodReads = 4;
  Run(1, {Ack(10, 1024, SPEED_NORMAL)});
  sent = TakeSent(1);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(DataPackets(sent), 4);
  EXPECT_EQ(KindOf(sent.back()), 161);
  EXPECT_EQ(RefusalOf(sent), 23u);
}

TEST_F(ServerTest, SlowRequestersGetOneChunkAtATime) {
  Share({{"a.bin", 50000}});
  File("a.bin", 50000);
  for (u16 speed : {SPEED_REDUCED, SPEED_LOWEST}) {
    slots[0] = FakeSlot{};
    peerNetwork.uploadsOpen = 0;
    for (u32 i = 0; i < MAX_UPLOADS; ++i)
      if (records.uploads[i].state != US_FREE) SetUploadState(i, US_DISCONNECTED);
    Run(0, {FileRequest("bob", "pindo", "a.bin", 0, speed, 50000, 0)});
    EXPECT_EQ(DataPackets(TakeSent(0)), 1) << speed;
    Run(0, {Ack(1, 1024, speed)});
    EXPECT_EQ(DataPackets(TakeSent(0)), 1) << speed;
  }
}

TEST_F(ServerTest, TheLastChunksTheCloseRequestAndAResumeAtTheEnd) {
  Share({{"two.bin", 2048}, {"tail.bin", 3000}});
  File("two.bin", 2048);
  File("tail.bin", 3000);
  // 2048 bytes: two full packets and one of 0 bytes; an ack after that only counts.
  Run(0, {FileRequest("bob", "pindo", "two.bin", 0, 1, 2048, 0)});
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(DataPackets(sent), 3);
  EXPECT_EQ(Get16(&sent[2][6]), 0);
  EXPECT_EQ(slots[0].chunks, CHUNKS_DONE);
  u16 u = slots[0].upload;
  Run(0, {Ack(2, 1024, 1), Ack(1, 0, 1), Packet(51, 6)});
  sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(KindOf(sent[0]), 163);
  EXPECT_EQ(records.uploads[u].sent, 2048u);
  EXPECT_EQ(records.uploads[u].state, US_COMPLETE);

  // A resume at the file's size: one empty data packet, then complete.
  slots[1] = FakeSlot{};
  Run(1, {FileRequest("carol", "pindo", "tail.bin", 1, 1, 3000, 3000)});
  sent = TakeSent(1);
  ASSERT_EQ(DataPackets(sent), 1);
  EXPECT_EQ(Get16(&sent[0][6]), 0);
  u16 v = slots[1].upload;
  EXPECT_EQ(records.uploads[v].sent, 3000u);
  Run(1, {Packet(51, 6)});
  EXPECT_EQ(records.uploads[v].state, US_COMPLETE);

  // A close request before the end disconnects the record.
  slots[2] = FakeSlot{};
  Run(2, {FileRequest("dave", "pindo", "tail.bin", 1, 1, 3000, 0), Ack(1, 1024, 1), Packet(51, 6)});
  u16 w = slots[2].upload;
  EXPECT_EQ(records.uploads[w].sent, 1024u);
  EXPECT_EQ(records.uploads[w].state, US_DISCONNECTED);
  EXPECT_EQ(slots[2].chunks, CHUNKS_DONE);
}

// A downloader that claims more than the connection sent gets no more counted: the
// upload never passes its file, and a whole one still ends complete.
TEST_F(ServerTest, AcknowledgementsCountAtMostWhatTheConnectionSent) {
  Share({{"small.bin", 3000}, {"big.bin", 200000}});
  File("small.bin", 3000);
  File("big.bin", 200000);
  struct Case {
    const char* name;
    u16 item;
    u64 size, resume;
    std::vector<std::pair<u16, u16>> acks;  // chunk count, chunk size
    u64 wantSent;
    u16 wantState;  // after the close request
  } cases[] = {
      {"three whole chunks for 3000 bytes", 0, 3000, 0, {{3, 1024}}, 3000, US_COMPLETE},
      {"the same claim twice", 0, 3000, 0, {{3, 1024}, {3, 1024}}, 3000, US_COMPLETE},
      {"a resume claims a whole chunk for its 1000 bytes", 0, 3000, 2000, {{1, 1024}}, 3000, US_COMPLETE},
      {"a window claimed as more", 1, 200000, 0, {{62, 1024}, {200, 1024}}, 124u * 1024, US_DISCONNECTED},
      {"an honest count stays as it is", 1, 200000, 0, {{62, 1024}, {10, 1024}}, 72u * 1024, US_DISCONNECTED},
  };
  const char* requesters[] = {"r0", "r1", "r2", "r3", "r4"};
  u32 s = 0;
  for (const Case& c : cases) {
    const char* file = c.item == 0 ? "small.bin" : "big.bin";
    Run(s, {FileRequest(requesters[s], "pindo", file, c.item, SPEED_NORMAL, c.size, c.resume)});
    u16 u = slots[s].upload;
    ASSERT_NE(u, 0xFFFF) << c.name;
    for (auto& a : c.acks) Run(s, {Ack(a.first, a.second, SPEED_NORMAL)});
    EXPECT_EQ(records.uploads[u].sent, c.wantSent) << c.name;
    EXPECT_LE(records.uploads[u].sent, c.size) << c.name;
    Run(s, {Packet(51, 6)});
    EXPECT_EQ(records.uploads[u].state, c.wantState) << c.name;
    Close(s);
    ++s;
  }
}

// An upload that ends short has its row written once more, with no speed, so that
// its figures stand beside its bar: at the downloader's close request and when the
// connection is lost.
TEST_F(ServerTest, AnUploadThatEndsShortHasItsRowWrittenOnceMore) {
  if (!InterfaceTraced()) GTEST_SKIP() << "the interface calls are recorded in the native build";
  Share({{"big.bin", 200000}});
  File("big.bin", 200000);
  const struct {
    const char* name;
    bool closeRequest;
  } cases[] = {{"the downloader's close request", true}, {"a lost connection", false}};
  const char* requesters[] = {"r0", "r1"};
  u32 s = 0;
  for (const auto& c : cases) {
    Run(s, {FileRequest(requesters[s], "pindo", "big.bin", 0, SPEED_NORMAL, 200000, 0)});
    u16 u = slots[s].upload;
    ASSERT_NE(u, 0xFFFF) << c.name;
    Run(s, {Ack(10, 1024, SPEED_NORMAL)});
    records.uploads[u].speed = 5000;
    interfaceTrace.clear();
    if (c.closeRequest) {
      Run(s, {Packet(51, 6)});
    } else {
      Close(s);
    }
    EXPECT_EQ(records.uploads[u].state, US_DISCONNECTED) << c.name;
    EXPECT_EQ(records.uploads[u].sent, 10u * 1024) << c.name;
    EXPECT_EQ(records.uploads[u].speed, 0u) << c.name;
    EXPECT_EQ(TraceOf("UpdateUploadRowProgress"), std::vector<std::string>{"UpdateUploadRowProgress " + std::to_string(u) + " 0"})
        << c.name;
    Close(s);
    ++s;
  }
}

TEST_F(ServerTest, BusyRequesterReuseAndAFullUploadTable) {
  Share({{"a.bin", 5000}, {"b.bin", 5000}});
  File("a.bin", 5000);
  File("b.bin", 5000);
  Run(0, {FileRequest("bob", "pindo", "a.bin", 0, 1, 5000, 0)});
  u16 first = slots[0].upload;
  TakeSent(0);
  // The same requester, another file, while the first is connecting.
  Run(1, {FileRequest("bob", "pindo", "b.bin", 1, 1, 5000, 0)});
  EXPECT_EQ(RefusalOf(TakeSent(1)), 0xFFFFFFu);
  // After a disconnection the same file reuses the record.
  Close(0);
  SetUploadState(first, US_DISCONNECTED);
  records.uploads[first].stopState = STOP_DONE;
  u32 count = records.uploadCount;
  slots[2] = FakeSlot{};
  Run(2, {FileRequest("bob", "pindo", "a.bin", 0, 1, 5000, 1024)});
  EXPECT_EQ(slots[2].upload, first);
  EXPECT_EQ(records.uploadCount, count);
  EXPECT_EQ(records.uploads[first].state, US_CONNECTING);
  EXPECT_EQ(records.uploads[first].stopState, STOP_NONE);
  EXPECT_EQ(records.uploads[first].sent, 1024u);
  EXPECT_EQ(DataPackets(TakeSent(2)), 4);

  // Every record running: no reply, the connection stays, and a warning that is
  // shown from the message loop, not inside the dispatcher, once while it stands.
  for (u32 i = 0; i < MAX_UPLOADS; ++i) {
    UploadRecord& r = records.uploads[i];
    if (r.state == US_FREE) ++records.uploadCount;
    r.state = US_TRANSFERRING;
    std::snprintf(r.downloaderId, sizeof r.downloaderId, "u%u", i);
  }
  MessageCapture boxes;
  slots[3] = FakeSlot{};
  settings.uploadLimit = 10;
  peerNetwork.uploadsOpen = 0;
  Run(3, {FileRequest("eve", "pindo", "b.bin", 1, 1, 5000, 0)});
  Run(4, {FileRequest("fay", "pindo", "b.bin", 1, 1, 5000, 0)});
  for (u32 s : {3u, 4u}) {
    EXPECT_TRUE(TakeSent(s).empty()) << s;
    EXPECT_TRUE(slots[s].open) << s;
  }
  EXPECT_TRUE(boxes.boxes.empty());
  RunPostedMessage(POSTED_BOX_UPLOADS_FULL);  // the message loop's turn
  RunPostedMessage(POSTED_BOX_UPLOADS_FULL);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "경고");
  EXPECT_EQ(boxes.boxes[0].text, "전송중인 파일이 너무 많습니다.");
  // Dismissed: the next refusal may show it again.
  Run(5, {FileRequest("gil", "pindo", "b.bin", 1, 1, 5000, 0)});
  RunPostedMessage(POSTED_BOX_UPLOADS_FULL);
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(ServerTest, ARecordAndItsConnectionAreTiedBothWays) {
  Share({{"two.bin", 2048}, {"big.bin", 200000}});
  File("two.bin", 2048);
  File("big.bin", 200000);
  settings.uploadLimit = 10;
  // Finished, closed by request, and the requester keeps its connection open.
  Run(0, {FileRequest("bob", "pindo", "two.bin", 0, 1, 2048, 0), Ack(2, 1024, 1), Packet(51, 6)});
  u16 u = slots[0].upload;
  ASSERT_EQ(records.uploads[u].state, US_COMPLETE);
  ASSERT_TRUE(slots[0].open);
  // The purge frees the record and closes its connection.
  PurgeFinishedUploads();
  EXPECT_EQ(records.uploads[u].state, US_FREE);
  EXPECT_FALSE(slots[0].open);
  // Another user's upload takes the index; the old connection cannot reach it.
  Run(1, {FileRequest("carol", "pindo", "big.bin", 1, 1, 200000, 0)});
  ASSERT_EQ(slots[1].upload, u);
  TakeSent(1);
  Run(0, {Ack(1, 2000, 1)});
  EXPECT_EQ(records.uploads[u].stopState, STOP_NONE);

  // A connection whose index names a record that another connection carries is
  // closed without touching that record or its file.
  slots[2].upload = u;
  slots[2].uploading = true;
  slots[2].chunks = CHUNKS_DONE;
  ++peerNetwork.uploadsOpen;
  Run(2, {Ack(1, 2000, 1)});
  slots[3].upload = u;
  slots[3].uploading = true;
  ++peerNetwork.uploadsOpen;
  Run(3, {Packet(51, 6)});
  for (u32 s : {2u, 3u}) {
    EXPECT_FALSE(slots[s].open) << s;
    EXPECT_TRUE(slots[s].sent.empty()) << s;
  }
  EXPECT_EQ(records.uploads[u].stopState, STOP_NONE);
  EXPECT_EQ(records.uploads[u].state, US_CONNECTING);
  EXPECT_EQ(records.uploads[u].sent, 0u);
  Run(1, {Ack(62, 1024, 1)});
  EXPECT_EQ(DataPackets(TakeSent(1)), 62);
  EXPECT_EQ(records.uploads[u].state, US_TRANSFERRING);

  // The same requester asks for the same file again on a new connection while the
  // old one stays open: the record goes with the new connection, the old one closes.
  slots[4] = FakeSlot{};
  Run(4, {FileRequest("dave", "pindo", "two.bin", 0, 1, 2048, 0), Ack(2, 1024, 1), Packet(51, 6)});
  u16 w = slots[4].upload;
  ASSERT_EQ(records.uploads[w].state, US_COMPLETE);
  Run(5, {FileRequest("dave", "pindo", "two.bin", 0, 1, 2048, 1024)});
  ASSERT_EQ(slots[5].upload, w);
  Run(4, {Ack(1, 2000, 1)});
  EXPECT_FALSE(slots[4].open);
  EXPECT_EQ(records.uploads[w].stopState, STOP_NONE);
  EXPECT_EQ(records.uploads[w].state, US_CONNECTING);
}

TEST_F(ServerTest, ASecondRequestOnAConnectionEndsItsFirstUpload) {
  Share({{"a.bin", 5000}, {"b.bin", 5000}});
  File("a.bin", 5000);
  File("b.bin", 5000);
  settings.uploadLimit = 3;
  Run(0, {FileRequest("bob", "pindo", "a.bin", 0, 1, 5000, 0)});
  u16 first = slots[0].upload;
  Run(0, {FileRequest("carol", "pindo", "b.bin", 1, 1, 5000, 0)});
  u16 second = slots[0].upload;
  TakeSent(0);
  ASSERT_NE(first, second);
  EXPECT_EQ(records.uploads[first].state, US_DISCONNECTED);
  EXPECT_EQ(records.uploads[second].state, US_CONNECTING);
  EXPECT_EQ(peerNetwork.uploadsOpen, 1u);
  // Bob is not busy: another connection serves him the same file again.
  Run(1, {FileRequest("bob", "pindo", "a.bin", 0, 1, 5000, 0)});
  std::vector<Bytes> sent = TakeSent(1);
  EXPECT_EQ(RefusalOf(sent), 0u);
  EXPECT_EQ(DataPackets(sent), 5);
  EXPECT_EQ(slots[1].upload, first);
  // The same requester asking again on its own connection is served too.
  Run(1, {FileRequest("bob", "pindo", "b.bin", 1, 1, 5000, 0)});
  sent = TakeSent(1);
  EXPECT_EQ(RefusalOf(sent), 0u);
  EXPECT_EQ(DataPackets(sent), 5);

  // 256 requests under different ids on one connection leave one running record;
  // afterwards anybody else is still served and no box comes up.
  MessageCapture boxes;
  for (int i = 0; i < 256; ++i) {
    Run(2, {FileRequest(("id" + std::to_string(i)).c_str(), "pindo", "b.bin", 1, 1, 5000, 0)});
    TakeSent(2);
  }
  int running = 0;
  for (u32 i = 0; i < MAX_UPLOADS; ++i)
    running += records.uploads[i].state == US_CONNECTING || records.uploads[i].state == US_TRANSFERRING;
  EXPECT_EQ(running, 3);  // slots 0, 1 and 2
  EXPECT_EQ(peerNetwork.uploadsOpen, 3u);
  Close(0);
  Run(3, {FileRequest("zed", "pindo", "a.bin", 0, 1, 5000, 0)});
  EXPECT_EQ(DataPackets(TakeSent(3)), 5);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ServerTest, RepliesThatDoNotFitWaitForRoom) {
  Share({{"big.bin", 200000}});
  File("big.bin", 200000);
  Run(0, {FileRequest("bob", "pindo", "big.bin", 0, 1, 200000, 0)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 62);
  // The socket takes nothing more: requests wait in order in their connection.
  slots[0].blocked = true;
  slots[0].room = 1000;
  Run(0, {Search(0, "big"), Packet(52, 6), Ack(62, 1024, 1), Packet(51, 6)});
  EXPECT_TRUE(TakeSent(0).empty());
  EXPECT_EQ(slots[0].incoming.size(), 4u);
  EXPECT_TRUE(slots[0].open);
  // A table's next piece on another connection.
  slots[1].blocked = true;
  slots[1].room = 1030;
  Run(1, {TableRequest(53, 1)});
  EXPECT_TRUE(TakeSent(1).empty());
  // Room again: every answer goes out, the window is refilled.
  for (u32 s : {0u, 1u}) {
    slots[s].blocked = false;
    slots[s].room = 32768;
  }
  DispatchInboundPackets();
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 2u + 62 + 1);
  EXPECT_EQ(KindOf(sent[0]), 160);
  EXPECT_EQ(KindOf(sent[1]), 164);
  EXPECT_EQ(DataPackets(sent), 62);
  EXPECT_EQ(KindOf(sent.back()), 163);
  EXPECT_EQ(records.uploads[slots[0].upload].sent, 62u * 1024);
  sent = TakeSent(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(KindOf(sent[0]), 165);
}

TEST_F(ServerTest, ThePaymentWatchAndBadAcknowledgementsStopTheUpload) {
  Share({{"big.bin", 3000000}});
  File("big.bin", 3000000);
  Run(0, {FileRequest("bob", "pindo", "big.bin", 0, 1, 3000000, 0)});
  u16 u = slots[0].upload;
  TakeSent(0);
  UploadRecord& r = records.uploads[u];
  // Credits that stay away: overdue at 50 s, the next ack is refused, later ones ignored.
  Run(0, {Ack(62, 1024, 1)});
  EXPECT_EQ(DataPackets(TakeSent(0)), 62);
  now += PAYMENT_STOP_MS;
  Run(0, {Ack(62, 1024, 1)});
  EXPECT_TRUE(TakeSent(0).empty());
  EXPECT_EQ(r.stopState, STOP_REQUESTED);
  Run(0, {Ack(62, 1024, 1)});
  EXPECT_EQ(RefusalOf(TakeSent(0)), 0x1000000u);
  EXPECT_EQ(r.stopState, STOP_DONE);
  Run(0, {Ack(62, 1024, 1), Packet(51, 6)});
  std::vector<Bytes> sent = TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(KindOf(sent[0]), 163);

  // Credits that come but pay too little: after the fourth the next ack stops it.
  slots[1] = FakeSlot{};
  Run(1, {FileRequest("carol", "pindo", "big.bin", 0, 1, 3000000, 0)});
  u16 v = slots[1].upload;
  TakeSent(1);
  for (int i = 0; i < 20; ++i) {
    Run(1, {Ack(62, 1024, 1)});
    TakeSent(1);
  }
  EXPECT_GE(records.uploads[v].sent / CREDIT_UNIT_BYTES, 12u);
  for (int i = 0; i < 4; ++i) CreditUpload("carol", 0, 1);
  Run(1, {Ack(62, 1024, 1)});
  EXPECT_EQ(DataPackets(TakeSent(1)), 0);
  EXPECT_EQ(records.uploads[v].stopState, STOP_REQUESTED);

  // A short acknowledgement before the last packet marks the upload to stop.
  slots[2] = FakeSlot{};
  Run(2, {FileRequest("dave", "pindo", "big.bin", 0, 1, 3000000, 0), Ack(1, 512, 1)});
  TakeSent(2);
  EXPECT_EQ(records.uploads[slots[2].upload].stopState, STOP_REQUESTED);
  Run(2, {Ack(1, 1025, 1)});
  EXPECT_EQ(RefusalOf(TakeSent(2)), 0x1000000u);

  // A read error while refilling is sent as the refusal.
  settings.uploadLimit = 10;
  slots[3] = FakeSlot{};
  Run(3, {FileRequest("erin", "pindo", "big.bin", 0, 1, 3000000, 0)});
  TakeSent(3);
  slots[3].readError = 23;
  Run(3, {Ack(1, 1024, 1)});
  EXPECT_EQ(RefusalOf(TakeSent(3)), 23u);
  EXPECT_EQ(records.uploads[slots[3].upload].stopState, STOP_DONE);
}

TEST_F(ServerTest, AcksAndClosesWithoutAnUploadCloseTheConnection) {
  Share({{"a.bin", 10}});
  for (u16 kind : {50, 51}) {
    slots[0] = FakeSlot{};
    Run(0, {kind == 50 ? Ack(1, 1024, 1) : Packet(51, 6)});
    EXPECT_FALSE(slots[0].open) << kind;
    EXPECT_TRUE(slots[0].sent.empty()) << kind;
  }
}

TEST_F(ServerTest, DuringAScanIndexRequestsWaitAndStayFresh) {
  Share({{"a.avi", 10}});
  File("a.avi", 10);
  shareScanRunning = 1;
  Run(0, {Search(0, "a"), Packet(52, 6)});
  Run(1, {Packet(53, 8)});
  Run(2, {FileRequest("bob", "pindo", "a.avi", 0, 1, 10, 0)});
  for (u32 s = 0; s < 3; ++s) {
    EXPECT_TRUE(slots[s].sent.empty()) << s;
    EXPECT_TRUE(slots[s].open) << s;
  }
  EXPECT_EQ(slots[0].incoming.size(), 2u);
  DispatchInboundPackets();
  EXPECT_GE(slots[0].fresh, 3);
  // Acks, closes, probes and lost connections are served meanwhile.
  Run(3, {Packet(51, 6)});
  EXPECT_FALSE(slots[3].open);
  Run(4, {Packet(241, 6)});
  EXPECT_FALSE(slots[4].open);
  // Once the scan has ended, the waiting requests are answered in order.
  shareScanRunning = 0;
  DispatchInboundPackets();
  ASSERT_EQ(slots[0].sent.size(), 2u);
  EXPECT_EQ(KindOf(slots[0].sent[0]), 160);
  EXPECT_EQ(KindOf(slots[0].sent[1]), 164);
  EXPECT_EQ(KindOf(slots[1].sent.at(0)), 165);
  EXPECT_EQ(DataPackets(slots[2].sent), 1);
}

TEST_F(ServerTest, ProbesUnknownKindsAndLostConnections) {
  Share({{"a.avi", 10}});
  Bytes probe = Packet(208, 10);
  probe[6] = 0x78, probe[7] = 0x56, probe[8] = 0x34, probe[9] = 0x12;
  // Not serving yet: the token goes back on the central link; the connection stays,
  // and the dispatcher goes on with the next slot.
  peerNetwork.notServing = 1;
  Run(0, {probe, Packet(52, 6)});
  ASSERT_EQ(central.size(), 1u);
  EXPECT_EQ(central[0], (Bytes{0x1F, 0x2F, 10, 0, 193, 0, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_TRUE(slots[0].open);
  EXPECT_EQ(slots[0].incoming.size(), 1u);
  // Serving: the probe closes the connection.
  peerNetwork.notServing = 0;
  Run(1, {probe});
  EXPECT_FALSE(slots[1].open);
  EXPECT_EQ(central.size(), 1u);
  // An unknown kind is dropped and waits for the next pass; PK_CLOSED closes.
  Run(2, {Packet(99, 6), Packet(52, 6)});
  EXPECT_TRUE(slots[2].sent.empty());
  EXPECT_TRUE(slots[2].open);
  DispatchInboundPackets();
  EXPECT_EQ(slots[2].sent.size(), 1u);
  Run(5, {Packet(241, 6), Packet(52, 6)});
  EXPECT_FALSE(slots[5].open);
  EXPECT_TRUE(slots[5].sent.empty());
}

TEST_F(ServerTest, ServerInfoCarriesTheCountAndSize) {
  Share({{"a.avi", 3ull << 30}, {"b.avi", 1ull << 29}});
  CopyText(settings.serverTitle, "My movies");
  settings.serverCategory = 4;
  SendServerModeInfo();
  ASSERT_EQ(central.size(), 1u);
  const Bytes& p = central[0];
  ASSERT_EQ(p.size(), 70u);
  EXPECT_EQ(Get16(&p[4]), 194);
  EXPECT_EQ(Get32(&p[6]), 2u);
  EXPECT_EQ(Get32(&p[10]), 3u);
  EXPECT_EQ(Get16(&p[14]), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&p[16]), "My movies");
  EXPECT_EQ(Get16(&p[68]), 4);
}

}  // namespace
