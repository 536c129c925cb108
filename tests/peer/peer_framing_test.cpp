// Framing of a slot's receive and send buffers, the idle limits and the transfer paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/engine/central_packets.h"
#include "client/engine/peer_framing.h"
#include "client/engine/search_probes.h"

namespace {

// Builds a packet as it looks on the wire: two magic bytes, then the length and the kind, both
// little-endian, then fill bytes. length counts the head and must be at least 6; 1032, for
// example, is stored as 08 04.
std::vector<u8> Packet(u16 length, u16 kind, u8 fill) {
  std::vector<u8> v(length, fill);
  v[0] = 0x1F;
  v[1] = 0x2F;
  v[2] = static_cast<u8>(length);
  v[3] = static_cast<u8>(length >> 8);
  v[4] = static_cast<u8>(kind);
  v[5] = static_cast<u8>(kind >> 8);
  return v;
}

u16 KindOf(const u8* p) { return static_cast<u16>(p[4] | p[5] << 8); }
u16 LengthOf(const u8* p) { return static_cast<u16>(p[2] | p[3] << 8); }

// A slot without a network: its buffers are the fixture's own vectors. The slot holds raw pointers
// into them, so a copy of the fixture would still write to the buffers of the first one. Any
// socket other than -1 makes the slot count as taken, and 1000 is the start time the tests reckon
// from.
struct SlotFixture {
  std::vector<u8> recv, send;
  // A packet length has 16 bits, so 65536 bytes take any packet that a slot can hand out.
  std::vector<u8> out = std::vector<u8>(65536);
  PeerSlot slot{};
  SlotFixture(u32 recvSize = 2048, u32 sendSize = 32768) : recv(recvSize), send(sendSize) {
    slot.socket = 5;
    slot.recvBuffer = recv.data();
    slot.sendBuffer = send.data();
    slot.lastActivity = 1000;
  }
  // Plays the part of a receive: the bytes go behind what is still unread. The capacity check
  // comes before the copy, because a failed assertion leaves only this method and must not have
  // written past the buffer.
  void Arrive(const std::vector<u8>& bytes) {
    if (bytes.empty()) return;
    ASSERT_LE(slot.recvCount + bytes.size(), recv.size());
    std::memcpy(recv.data() + slot.recvCount, bytes.data(), bytes.size());
    slot.recvCount += static_cast<u32>(bytes.size());
  }
  TakeResult Take(u32 now, u32 limit = 40000) { return TakeSlotPacket(slot, now, limit, out.data()); }
};

}  // namespace

TEST(SlotFraming, SplitAndMergedPacketsComeOutWholeAndInOrder) {
  SlotFixture f;
  std::vector<u8> a = Packet(12, 50, 0xA1), b = Packet(182, 49, 0xB2), c = Packet(6, 51, 0);
  std::vector<u8> stream(a);
  stream.insert(stream.end(), b.begin(), b.end());
  stream.insert(stream.end(), c.begin(), c.end());
  // Delivered in pieces cut across heads and payloads.
  const size_t cuts[] = {3, 10, 13, 100, stream.size()};
  size_t at = 0;
  std::vector<std::vector<u8>> taken;
  u32 now = 1000;
  for (size_t cut : cuts) {
    f.Arrive(std::vector<u8>(stream.begin() + at, stream.begin() + cut));
    at = cut;
    // The clock moves with each try, also the one that finds nothing. The last packet therefore
    // came out at now - 1, and a try that returns TAKE_NONE must not stamp the activity.
    while (f.Take(++now) == TAKE_PACKET)
      taken.emplace_back(f.out.begin(), f.out.begin() + LengthOf(f.out.data()));
  }
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0], a);
  EXPECT_EQ(taken[1], b);
  EXPECT_EQ(taken[2], c);
  EXPECT_EQ(f.slot.recvCount, 0u);
  EXPECT_EQ(f.slot.lastActivity, now - 1) << "the last take stamps the activity";
}

TEST(SlotFraming, BrokenFramingGivesClosedAndDropsTheBuffer) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
  };
  std::vector<u8> badMagic = Packet(12, 50, 0);
  badMagic[1] = 0x2E;
  std::vector<u8> shortLength = Packet(12, 50, 0);
  // 5 is less than the head itself. Such a length, like 0, gives no place where the next packet
  // could start, so the stream cannot be picked up again.
  shortLength[2] = 5;
  std::vector<u8> zeroLength = Packet(12, 50, 0);
  zeroLength[2] = 0;
  const Case cases[] = {{"wrong magic", badMagic}, {"length 5", shortLength}, {"length 0", zeroLength}};
  for (const Case& c : cases) {
    SlotFixture f;
    f.Arrive(c.bytes);
    // A sound packet behind the broken one is dropped with it, which the recvCount of 0 below
    // shows. The caller still gets a packet to handle: a PK_CLOSED head of six bytes in out.
    f.Arrive(Packet(6, 51, 0));
    EXPECT_EQ(f.Take(2000), TAKE_CLOSED) << c.name;
    EXPECT_EQ(KindOf(f.out.data()), PK_CLOSED);
    EXPECT_EQ(LengthOf(f.out.data()), 6);
    EXPECT_EQ(f.slot.recvCount, 0u) << c.name;
  }
}

TEST(SlotFraming, APacketLongerThanTheBufferNeverCompletes) {
  SlotFixture f(2048);
  std::vector<u8> head = Packet(6, 49, 0);
  head[2] = 0x00;
  head[3] = 0x10;  // 4096 bytes announced into a 2048-byte buffer
  f.Arrive(head);
  // 6 + 2042 bytes fill the buffer to the last byte, so nothing more can arrive and the announced
  // 4096 are out of reach.
  f.Arrive(std::vector<u8>(2042, 1));
  EXPECT_EQ(f.slot.recvCount, 2048u);
  EXPECT_EQ(f.Take(2000), TAKE_NONE);
  // Exactly 40000 after the start at 1000. The fruitless take at 2000 must not count as activity,
  // or only 39000 would have passed and the slot would stay open.
  EXPECT_EQ(f.Take(1000 + 40000), TAKE_CLOSED) << "the idle limit ends it";
}

TEST(SlotFraming, IdleLimitComesFirstAndSurvivesTheClockWrap) {
  struct Case {
    const char* name;
    u32 last, now, limit;
    TakeResult want;
  };
  // The limit is reached when now - last equals it. Unsigned subtraction carries this over the
  // wrap: 0x100 - 0xFFFFFF00 gives 512, below 6000, while (6000 - 0x100) - 0xFFFFFF00 gives
  // exactly 6000.
  const Case cases[] = {
      {"inbound just below", 1000, 1000 + 39999, INBOUND_IDLE_MS, TAKE_PACKET},
      {"inbound at the limit", 1000, 1000 + 40000, INBOUND_IDLE_MS, TAKE_CLOSED},
      {"search probe at 6000", 1000, 7000, OutboundIdleLimit(MODE_SEARCH), TAKE_CLOSED},
      {"download at 6000", 1000, 7000, OutboundIdleLimit(MODE_DOWNLOAD), TAKE_PACKET},
      {"browse at 40000", 1000, 41000, OutboundIdleLimit(MODE_BROWSE), TAKE_CLOSED},
      {"across the wrap, below", 0xFFFFFF00u, 0x00000100u, 6000, TAKE_PACKET},
      {"across the wrap, reached", 0xFFFFFF00u, 6000 - 0x100, 6000, TAKE_CLOSED},
  };
  for (const Case& c : cases) {
    SlotFixture f;
    f.slot.lastActivity = c.last;
    f.Arrive(Packet(12, 50, 0));  // a whole packet waits, yet the limit wins
    EXPECT_EQ(f.Take(c.now, c.limit), c.want) << c.name;
    // Both outcomes stamp the time, the close as well as the packet.
    EXPECT_EQ(f.slot.lastActivity, c.now) << c.name;
  }
}

TEST(SlotFraming, APeerCloseFollowsThePacketsItSentBefore) {
  SlotFixture f;
  f.Arrive(Packet(6, 51, 0));
  f.Arrive(Packet(12, 50, 0));
  f.Arrive(std::vector<u8>(4, 0x1F));  // a cut head that will never complete
  f.slot.closePending = 1;
  EXPECT_EQ(f.Take(1001), TAKE_PACKET);
  EXPECT_EQ(KindOf(f.out.data()), 51);
  EXPECT_EQ(f.Take(1002), TAKE_PACKET);
  EXPECT_EQ(KindOf(f.out.data()), 50);
  // Four bytes are less than a head, which would normally mean waiting for more. With the peer
  // gone no more can come, so the rest is dropped and the close is handed out.
  EXPECT_EQ(f.Take(1003), TAKE_CLOSED);
  EXPECT_EQ(f.slot.recvCount, 0u);
  EXPECT_EQ(f.slot.closePending, 0);
  EXPECT_EQ(f.Take(1004), TAKE_NONE) << "PK_CLOSED is handed out once";
}

TEST(SlotFraming, SyntheticPacketsReplaceWhatWasUnread) {
  SlotFixture f;
  f.Arrive(Packet(100, 160, 3));
  PutConnectedPacket(f.slot);
  // The 100 unread bytes are gone and only the six-byte packet of the transport is left. Bytes of
  // an earlier state must not be read as if they belonged to the new one.
  EXPECT_EQ(f.slot.recvCount, 6u);
  ASSERT_EQ(f.Take(1001), TAKE_PACKET);
  EXPECT_EQ(KindOf(f.out.data()), PK_CONNECTED);
  f.Arrive(Packet(100, 160, 3));
  PutClosedPacket(f.slot);
  ASSERT_EQ(f.Take(1002), TAKE_PACKET);
  EXPECT_EQ(KindOf(f.out.data()), PK_CLOSED);
  EXPECT_EQ(f.slot.recvCount, 0u);
  // What the peer sends after the transport's packet comes next, as it came.
  PutConnectedPacket(f.slot);
  f.Arrive(Packet(12, 50, 1));
  ASSERT_EQ(f.Take(1003), TAKE_PACKET);
  EXPECT_EQ(KindOf(f.out.data()), PK_CONNECTED);
  ASSERT_EQ(f.Take(1004), TAKE_PACKET);
  EXPECT_EQ(KindOf(f.out.data()), 50);
}

// "Connected" and "closed" are the transport's words: six bytes from a peer that
// look like them (after a chunk, alone, in a row, with a payload) are dropped, and
// the packets around them come out as they were sent.
TEST(SlotFraming, KindsOnlyTheTransportMakesAreNeverTakenFromTheWire) {
  struct Case {
    const char* name;
    std::vector<std::vector<u8>> stream;
    std::vector<u16> want;  // kinds handed out
  } cases[] = {
      {"connected after a chunk", {Packet(1032, 162, 9), Packet(6, PK_CONNECTED, 0)}, {162}},
      {"closed alone", {Packet(6, PK_CLOSED, 0)}, {}},
      {"both, then a reply", {Packet(6, PK_CONNECTED, 0), Packet(6, PK_CLOSED, 0), Packet(6, 163, 0)}, {163}},
      {"connected with a payload", {Packet(40, PK_CONNECTED, 7), Packet(10, 161, 0)}, {161}},
  };
  for (const Case& c : cases) {
    SlotFixture f(65536);
    for (const std::vector<u8>& p : c.stream) f.Arrive(p);
    std::vector<u16> kinds;
    // The loop ends at the first take without a packet. A forged packet must therefore be skipped
    // within the same take: in the third case the first call already has to return 163.
    for (u32 now = 1001; f.Take(now) == TAKE_PACKET; ++now) kinds.push_back(KindOf(f.out.data()));
    EXPECT_EQ(kinds, c.want) << c.name;
    // Forged packets are removed even when nothing follows them, so they do not pile up in the
    // buffer.
    EXPECT_EQ(f.slot.recvCount, 0u) << c.name;
  }
}

// The personal server looks at the next packet's kind before it takes it (a search
// waits while the share index is rebuilt): what it sees is what the take hands out,
// also behind a peer's forged transport packets.
TEST(SlotFraming, ThePeekedKindIsTheKindTakenNext) {
  struct Case {
    const char* name;
    std::vector<std::vector<u8>> stream;
    bool transportFirst;  // the transport put its own packet first
  } cases[] = {
      {"a request", {Packet(142, 48, 0)}, false},
      {"closed from the wire, then a search", {Packet(6, PK_CLOSED, 0), Packet(142, 48, 0)}, false},
      {"both from the wire, then stats", {Packet(6, PK_CONNECTED, 0), Packet(6, PK_CLOSED, 0), Packet(6, 52, 0)}, false},
      {"only forged", {Packet(6, PK_CLOSED, 0)}, false},
      {"the transport's close", {}, true},
      {"a forged head, then a cut packet", {Packet(6, PK_CLOSED, 0), std::vector<u8>(4, 0x1F)}, false},
  };
  for (const Case& c : cases) {
    SlotFixture f;
    if (c.transportFirst) PutClosedPacket(f.slot);
    for (const std::vector<u8>& p : c.stream) f.Arrive(p);
    // Peek and take get the same time and limit, so they judge the same state. Peeking must leave
    // the buffer usable for the take that follows.
    u16 peeked = PeekSlotPacketKind(f.slot, 1001, 40000);
    TakeResult r = f.Take(1001);
    // After TAKE_NONE out holds no new packet, so 0 stands for "nothing", which is also what the
    // peek returns then.
    u16 taken = r == TAKE_NONE ? 0 : KindOf(f.out.data());
    EXPECT_EQ(peeked, taken) << c.name;
  }
  // At the idle limit nothing is peeked: the take closes.
  SlotFixture f;
  f.Arrive(Packet(142, 48, 0));
  // 41000 - 1000 reaches the limit of 40000 although a whole request waits. A caller that holds a
  // search back because of its kind thus cannot keep an idle slot open.
  EXPECT_EQ(PeekSlotPacketKind(f.slot, 41000, 40000), 0);
}

TEST(SlotFraming, AppendRefusesWhatDoesNotFitAndNeverWritesPastTheBuffer) {
  // 65536 bytes hold a whole window of 62 data packets of 1032, and one more.
  SlotFixture f(2048, INBOUND_SEND_SIZE + 1);
  f.send[INBOUND_SEND_SIZE] = 0xEE;  // a guard byte just past the buffer
  u32 appended = 0;
  // More rounds than can fit: 65536 / 1032 gives 63 whole packets, so the loop has to end by a
  // refusal.
  for (int i = 0; i < 70; ++i) {
    u8* p = AppendSlotPacket(f.slot, INBOUND_SEND_SIZE, 1032);
    if (!p) break;
    // Fills the payload to its last byte, 6 + 1026 = 1032, so a packet granted too close to the
    // end would overwrite the guard byte.
    std::memset(p + 6, 0x77, 1026);
    ++appended;
  }
  EXPECT_EQ(appended, INBOUND_SEND_SIZE / 1032);
  EXPECT_GE(appended, 62u);
  EXPECT_EQ(f.slot.sendCount, appended * 1032);
  EXPECT_EQ(f.send[INBOUND_SEND_SIZE], 0xEE);
  // 63 packets take 65016 bytes and leave 520. A packet of that size is accepted; after it the
  // buffer is full and even a bare head is refused.
  u32 room = INBOUND_SEND_SIZE - f.slot.sendCount;
  EXPECT_NE(AppendSlotPacket(f.slot, INBOUND_SEND_SIZE, static_cast<u16>(room)), nullptr) << "an exact fit is taken";
  EXPECT_EQ(AppendSlotPacket(f.slot, INBOUND_SEND_SIZE, 6), nullptr);
  EXPECT_EQ(AppendSlotPacket(f.slot, INBOUND_SEND_SIZE, 5), nullptr);
  EXPECT_EQ(f.send[INBOUND_SEND_SIZE], 0xEE);
}

TEST(SlotFraming, APartialSendKeepsTheUnsentRestInOrder) {
  SlotFixture f(2048, 2048);
  for (u8 k = 0; k < 3; ++k) {
    u8* p = AppendSlotPacket(f.slot, 2048, 100);
    ASSERT_NE(p, nullptr);
    p[4] = 50;
    // Each payload byte is its own offset in the buffer, cut to eight bits, so a rest that is
    // moved wrongly does not compare equal.
    for (int i = 6; i < 100; ++i) p[i] = static_cast<u8>(k * 100 + i);
  }
  // Copied first, because ConsumeSent moves the rest to the front of the same buffer.
  std::vector<u8> before(f.send.begin(), f.send.begin() + 300);
  // 130 bytes are the first packet and 30 bytes of the second. The 170 left over start in the
  // middle of a packet and have to go out next exactly as they are.
  ConsumeSent(f.slot, 130);
  ASSERT_EQ(f.slot.sendCount, 170u);
  EXPECT_TRUE(std::equal(before.begin() + 130, before.end(), f.send.begin()));
  u8* p = AppendSlotPacket(f.slot, 2048, 6);
  ASSERT_EQ(p, f.send.data() + 170) << "new packets go after the rest";
  // More than the 176 bytes queued: the count ends at 0 and does not wrap below it.
  ConsumeSent(f.slot, 500);
  EXPECT_EQ(f.slot.sendCount, 0u);
}

TEST(SlotFraming, OpeningOrClosingResetsThePerConnectionCounters) {
  // Each field gets a value other than 0 first, so one that the reset leaves out shows up below.
  SlotFixture f;
  f.Arrive(Packet(12, 50, 0));
  f.slot.sendCount = 40;
  f.slot.chunksInFlight = 7;
  f.slot.chunksThisRound = 3;  // an acknowledgement the old connection still owed
  f.slot.closePending = 1;
  f.slot.connected = 1;
  ResetSlotCounters(f.slot);
  EXPECT_EQ(f.slot.recvCount, 0u);
  EXPECT_EQ(f.slot.sendCount, 0u);
  EXPECT_EQ(f.slot.chunksInFlight, 0);
  EXPECT_EQ(f.slot.chunksThisRound, 0);
  EXPECT_EQ(f.slot.closePending, 0);
  EXPECT_EQ(f.slot.connected, 0);
}

TEST(TransferPaths, PathsAreBuiltBoundedOrRefused) {
  char out[260];
  struct Case {
    const char* folder;
    const char* subfolder;
    const char* name;
    const char* want;  // null: does not fit
  };
  std::string longFolder = "C:\\" + std::string(200, 'd');
  std::string longName(60, 'n');
  // A folder that ends in a backslash gets no second one. The long case needs 203 + 1 + 14 + 60 =
  // 278 characters, more than the 259 that fit beside the terminator.
  const Case cases[] = {
      {"C:\\down", "", "a.mp3", "C:\\down\\[Pindo-Share]-a.mp3"},
      {"C:\\down\\", "", "a.mp3", "C:\\down\\[Pindo-Share]-a.mp3"},
      {"C:\\down", "album", "b.mp3", "C:\\down\\album\\[Pindo-Share]-b.mp3"},
      {longFolder.c_str(), "", longName.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    // Filled with 'x' so that the empty result of a refused path must come from the call itself.
    std::memset(out, 'x', sizeof out);
    int ok = BuildPartialPath(out, sizeof out, c.folder, c.subfolder, c.name);
    if (c.want) {
      EXPECT_EQ(ok, 1);
      EXPECT_STREQ(out, c.want);
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(out[0], 0) << "a path that does not fit is left empty";
    }
  }
  std::string exact = "C:\\d\\[Pindo-Share]-x";
  // The path has 20 characters, so 21 bytes hold it with its terminator and 20 do not. A null
  // subfolder counts like an empty one.
  EXPECT_EQ(BuildPartialPath(out, exact.size() + 1, "C:\\d", nullptr, "x"), 1);
  EXPECT_EQ(BuildPartialPath(out, exact.size(), "C:\\d", nullptr, "x"), 0);
  EXPECT_EQ(BuildUploadPath(out, sizeof out, "D:\\share", "f.txt"), 1);
  EXPECT_STREQ(out, "D:\\share\\f.txt");
  // "D:\share" alone fills the 8 bytes, with no room for the name or the terminator. Upload paths
  // carry no prefix before the file name.
  EXPECT_EQ(BuildUploadPath(out, 8, "D:\\share", "f.txt"), 0);
}

// Which inbound connection may give its place to a newcomer, and the limit that
// applies until and after its first whole packet.
TEST(SlotFraming, GivingWayAndTheFirstRequestLimit) {
  // A slot gives way only if it is taken, idle, has no table under way and holds no whole packet.
  // Part of a request does not protect it, or a peer could keep its place with a few bytes.
  const struct {
    const char* what;
    std::vector<u8> buffered;
    u16 state;
    u8 table;
    bool free;
    bool gives;
  } rows[] = {
      {"idle, nothing buffered", {}, IN_IDLE, 0, false, true},
      {"part of a request", {0x1F, 0x2F, 0x06}, IN_IDLE, 0, false, true},
      {"a request whole but for a byte", std::vector<u8>(141, 0), IN_IDLE, 0, false, true},
      {"a whole request waiting", Packet(6, 52, 0), IN_IDLE, 0, false, false},
      {"broken framing (closes anyway)", {0, 0, 6, 0, 52, 0}, IN_IDLE, 0, false, true},
      {"uploading", {}, IN_UPLOADING, 0, false, false},
      {"a table under way", {}, IN_IDLE, 1, false, false},
      {"a free slot", {}, IN_IDLE, 0, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SlotFixture f;
    f.Arrive(r.buffered);
    // Puts the head of a 142-byte packet over the zeros, so the 141 bytes are one short of
    // complete. Without it the row would test broken framing instead.
    if (r.buffered.size() == 141) std::memcpy(f.recv.data(), Packet(142, 48, 0).data(), 6);
    f.slot.state = r.state;
    f.slot.tableUnderway = r.table;
    if (r.free) f.slot.socket = -1;
    EXPECT_EQ(MayGiveWay(f.slot), r.gives);
  }

  SlotFixture f;
  EXPECT_EQ(InboundIdleLimit(f.slot), INBOUND_FIRST_REQUEST_MS);
  f.Arrive(Packet(6, 52, 0));
  EXPECT_EQ(f.Take(1500, InboundIdleLimit(f.slot)), TAKE_PACKET);
  // The longer limit starts once a packet has been taken. ResetSlotCounters must undo this, or the
  // next connection in the slot would skip the limit for its first request.
  EXPECT_EQ(InboundIdleLimit(f.slot), INBOUND_IDLE_MS);
  ResetSlotCounters(f.slot);  // a new connection in the slot starts again
  EXPECT_EQ(InboundIdleLimit(f.slot), INBOUND_FIRST_REQUEST_MS);
}
