// The central link's byte layer: scrambling, the queue under a blocking or partial
// socket, framing of split and merged deliveries, PK_CLOSED, and the keep-alive.
#include <gtest/gtest.h>

#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_wire_values.h"
#include "support/fake_central_io.h"

namespace {

// Appends a packet of the given kind with payload bytes 0, 1, 2... and flushes.
int SendTestPacket(u16 kind, u16 length) {
  u8* p = AppendCentralPacket(length);
  if (!p) return -2;
  PutU16(p + 4, kind);
  for (u16 i = 6; i < length; ++i) p[i] = static_cast<u8>(i);
  return FlushCentralSend();
}

std::vector<u8> TestPacket(u16 kind, u16 length) {
  std::vector<u8> payload;
  for (u16 i = 6; i < length; ++i) payload.push_back(static_cast<u8>(i));
  return Packet(kind, payload);
}

// Takes every packet the link hands out (kind and length), consuming each.
std::vector<std::pair<u16, u16>> DrainPackets() {
  std::vector<std::pair<u16, u16>> out;
  while (const u8* p = PeekCentralPacket()) {
    out.push_back({PacketKind(p), PacketLength(p)});
    ConsumeCentralPacket();
    if (out.size() > 100000) break;
  }
  return out;
}

typedef std::vector<std::pair<u16, u16>> Kinds;

}  // namespace

TEST(CentralScrambling, FirstByteOfEachConnectionUsesTheStartValue) {
  CentralLinkFixture f;
  ASSERT_EQ(SendTestPacket(PK_KEEPALIVE, 8), 1);
  ASSERT_EQ(f.io.sent.size(), 8u);
  EXPECT_EQ(f.io.sent[0], 0x1F ^ static_cast<u8>(CENTRAL_SCRAMBLE_START));
  EXPECT_EQ(f.io.sent[1], 0x2F ^ static_cast<u8>(CENTRAL_SCRAMBLE_START + 1));
  EXPECT_EQ(f.SentPlain(), TestPacket(PK_KEEPALIVE, 8));

  // A new connection restarts the running value.
  ResetCentralLink();
  OnCentralSocketEvent(CENTRAL_EVENT_CONNECT);
  BeginCentralLoginStream();
  f.io.sent.clear();
  ASSERT_EQ(SendTestPacket(PK_KEEPALIVE, 6), 1);
  EXPECT_EQ(f.SentPlain(), TestPacket(PK_KEEPALIVE, 6));
}

TEST(CentralScrambling, RunningValueWrapsAfter65536Bytes) {
  CentralLinkFixture f;
  // 65536 bytes: 1024 packets of 64.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(SendTestPacket(PK_KEEPALIVE, 64), 1);
  EXPECT_EQ(centralLink.scrambleValue, CENTRAL_SCRAMBLE_START);
  size_t before = f.io.sent.size();
  ASSERT_EQ(SendTestPacket(PK_KEEPALIVE, 6), 1);
  EXPECT_EQ(f.io.sent[before], 0x1F ^ static_cast<u8>(CENTRAL_SCRAMBLE_START));
}

// Blocked and partial sends: every byte scrambled exactly once, all leave in order.
TEST(CentralSendQueue, BlockedAndPartialSendsKeepTheStreamWhole) {
  struct Case {
    const char* name;
    std::deque<int> script;
  };
  const Case cases[] = {
      {"blocked first flush", {0}},
      {"blocked twice", {0, 0}},
      {"partial then blocked", {5, 0}},
      {"one byte at a time", {1, 0, 1, 1, 0, 3, 0}},
      {"partial then partial", {7, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CentralLinkFixture f;
    f.io.sendScript = c.script;
    std::vector<u8> expected;
    SendTestPacket(PK_KEEPALIVE, 20);
    expected = Cat(expected, TestPacket(PK_KEEPALIVE, 20));
    SendTestPacket(PK_LOGIN, 38);
    expected = Cat(expected, TestPacket(PK_LOGIN, 38));
    SendTestPacket(PK_DOWNLOADS_QUEUED, 6);
    expected = Cat(expected, TestPacket(PK_DOWNLOADS_QUEUED, 6));
    for (int i = 0; i < 10 && centralLink.queued; ++i) FlushCentralSend();
    EXPECT_EQ(centralLink.queued, 0u);
    EXPECT_EQ(centralLink.scrambled, 0u);
    EXPECT_EQ(f.SentPlain(), expected);
  }
}

TEST(CentralSendQueue, PartialSendReportsNotYetSentAndStampsTheClock) {
  CentralLinkFixture f;
  f.io.sendScript = {4, 0};
  f.io.clock = 5000;
  EXPECT_EQ(SendTestPacket(PK_KEEPALIVE, 10), 0);
  EXPECT_EQ(centralLink.queued, 6u);
  EXPECT_EQ(centralLink.scrambled, 6u);
  EXPECT_EQ(centralLink.lastSendTime, 5000u);
  EXPECT_EQ(FlushCentralSend(), 1);
  EXPECT_EQ(f.SentPlain(), TestPacket(PK_KEEPALIVE, 10));
}

TEST(CentralSendQueue, NotConnectedLeavesTheQueueAndSendsNothing) {
  CentralLinkFixture f;
  centralLink.connected = 0;
  EXPECT_EQ(SendTestPacket(PK_KEEPALIVE, 12), 0);
  EXPECT_EQ(centralLink.queued, 12u);
  EXPECT_EQ(centralLink.scrambled, 0u);
  EXPECT_EQ(f.io.sendCalls, 0);
  centralLink.connected = 1;
  EXPECT_EQ(FlushCentralSend(), 1);
  EXPECT_EQ(f.SentPlain(), TestPacket(PK_KEEPALIVE, 12));
}

TEST(CentralSendQueue, FailedSendMarksTheLinkLost) {
  CentralLinkFixture f;
  f.io.sendScript = {-1};
  EXPECT_EQ(SendTestPacket(PK_KEEPALIVE, 6), -1);
  EXPECT_EQ(centralLink.connected, 0u);
  EXPECT_EQ(centralLink.closed, 1u);
  EXPECT_EQ(DrainPackets(), (Kinds{{PK_CLOSED, 6}}));
}

TEST(CentralSendQueue, PacketThatDoesNotFitIsRefusedAndTheLinkLost) {
  CentralLinkFixture f;
  f.io.sendScript = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The socket keeps blocking: 65535 + 1 bytes cannot both be queued.
  ASSERT_NE(AppendCentralPacket(65535), nullptr);
  EXPECT_EQ(AppendCentralPacket(2), nullptr);  // shorter than a head
  EXPECT_EQ(AppendCentralPacket(6), nullptr);
  EXPECT_EQ(centralLink.queued, 65535u);
  EXPECT_EQ(centralLink.connected, 0u);
  EXPECT_EQ(centralLink.closed, 1u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f.canary[i], 0x5A) << i;

  // Exactly full still fits.
  CentralLinkFixture g;
  g.io.sendScript = {0, 0};
  ASSERT_NE(AppendCentralPacket(65530), nullptr);
  FlushCentralSend();
  ASSERT_NE(AppendCentralPacket(6), nullptr);
  EXPECT_EQ(centralLink.queued, 65536u);
  EXPECT_EQ(centralLink.connected, 1u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g.canary[i], 0x5A) << i;
}

// Every way the same stream can arrive: the packets come out the same.
TEST(CentralFraming, SplitAndMergedDeliveriesGiveTheSamePackets) {
  std::vector<u8> stream = Cat(Cat(TestPacket(PK_BALANCE, 14), TestPacket(PK_SERVER_FULL, 6)),
                               TestPacket(PK_LOGIN_ACCEPTED, 180));
  const Kinds expected = {{PK_BALANCE, 14}, {PK_SERVER_FULL, 6}, {PK_LOGIN_ACCEPTED, 180}};
  for (size_t chunk : {size_t(1), size_t(2), size_t(5), size_t(7), size_t(13), stream.size()}) {
    SCOPED_TRACE(chunk);
    CentralLinkFixture f;
    Kinds got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      f.ServerSends(std::vector<u8>(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk)));
      OnCentralSocketRead();
      Kinds more = DrainPackets();
      got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(centralLink.filled, 0u);
    // The payload arrived unscrambled.
    f.ServerSends(TestPacket(PK_BALANCE, 14));
    OnCentralSocketRead();
    const u8* p = PeekCentralPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<u8>(p, p + 14), TestPacket(PK_BALANCE, 14));
  }
}

TEST(CentralFraming, BrokenHeadGivesClosedOnceAndLeavesTheClosedFlag) {
  struct Case {
    const char* name;
    std::vector<u8> head;
    u32 closed;
  };
  const Case cases[] = {
      {"wrong magic", {0x1E, 0x2F, 6, 0, 136, 0}, 0},
      {"length 0", {0x1F, 0x2F, 0, 0, 136, 0}, 0},
      {"length 5", {0x1F, 0x2F, 5, 0, 136, 0}, 0},
      {"length 1 after the link was lost", {0x1F, 0x2F, 1, 0, 136, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CentralLinkFixture f;
    f.ServerSends(Cat(c.head, TestPacket(PK_BALANCE, 14)));
    OnCentralSocketRead();
    centralLink.closed = c.closed;
    const u8* p = PeekCentralPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PacketKind(p), PK_CLOSED);
    EXPECT_EQ(PacketLength(p), 6);
    EXPECT_EQ(centralLink.filled, 6u);
    EXPECT_EQ(centralLink.closed, c.closed);
    ConsumeCentralPacket();
    // Once the closed flag is gone, the next closed packet needs a new loss.
    Kinds rest = DrainPackets();
    EXPECT_EQ(rest.size(), c.closed ? 1u : 0u);
  }
}

TEST(CentralFraming, CompletePacketBeforeCloseComesFirstAndTheHalfIsDropped) {
  CentralLinkFixture f;
  std::vector<u8> next = TestPacket(PK_LOGIN_ACCEPTED, 180);
  f.ServerSends(Cat(TestPacket(PK_BALANCE, 14), std::vector<u8>(next.begin(), next.begin() + 90)));
  // Nothing was read before the close: the close takes the bytes first.
  OnCentralSocketEvent(CENTRAL_EVENT_CLOSE);
  EXPECT_EQ(centralLink.connected, 0u);
  EXPECT_EQ(centralLink.closed, 1u);
  EXPECT_EQ(DrainPackets(), (Kinds{{PK_BALANCE, 14}, {PK_CLOSED, 6}}));
  EXPECT_EQ(centralLink.closed, 0u);
  EXPECT_EQ(PeekCentralPacket(), nullptr);
}

TEST(CentralFraming, NothingIsReadWhileNotConnected) {
  CentralLinkFixture f;
  centralLink.connected = 0;
  f.ServerSends(TestPacket(PK_BALANCE, 14));
  OnCentralSocketRead();
  EXPECT_EQ(f.io.recvCalls, 0);
  EXPECT_EQ(PeekCentralPacket(), nullptr);
}

// More than the buffer holds arrives before the dispatcher runs: with no further
// read event, consuming makes room and the rest is still read.
TEST(CentralReceiveBuffer, FullBufferIsReadAgainOnceRoomIsMade) {
  CentralLinkFixture f;
  const int count = 60;  // 60 x 3712 bytes: more than 64 KB
  for (int i = 0; i < count; ++i) f.ServerSends(TestPacket(PK_SERVER_LIST_PAGE, 3712));
  OnCentralSocketRead();
  EXPECT_EQ(centralLink.filled, CENTRAL_BUFFER_SIZE);
  OnCentralSocketRead();  // a read event with no room reads nothing
  EXPECT_EQ(centralLink.filled, CENTRAL_BUFFER_SIZE);
  Kinds got = DrainPackets();
  EXPECT_EQ(got.size(), static_cast<size_t>(count));
  for (auto& k : got) EXPECT_EQ(k, (std::pair<u16, u16>{PK_SERVER_LIST_PAGE, 3712}));
  EXPECT_TRUE(f.io.incoming.empty());
}

TEST(CentralReceiveBuffer, CloseDrainsWhatDidNotFitBeforeClosed) {
  CentralLinkFixture f;
  const int count = 40;  // 40 x 3712: more than the buffer holds
  for (int i = 0; i < count; ++i) f.ServerSends(TestPacket(PK_SERVER_LIST_PAGE, 3712));
  OnCentralSocketEvent(CENTRAL_EVENT_CLOSE);
  Kinds got = DrainPackets();
  ASSERT_EQ(got.size(), static_cast<size_t>(count + 1));
  EXPECT_EQ(got.back(), (std::pair<u16, u16>{PK_CLOSED, 6}));
}

TEST(CentralReceiveBuffer, ConnectEventMarksConnectedAndResetEmptiesBoth) {
  CentralLinkFixture f;
  centralLink.connected = 0;
  OnCentralSocketEvent(CENTRAL_EVENT_CONNECT);
  EXPECT_EQ(centralLink.connected, 1u);
  f.ServerSends({1, 2, 3});
  OnCentralSocketRead();
  f.io.sendScript = {0};
  SendTestPacket(PK_KEEPALIVE, 6);
  ResetCentralLink();
  EXPECT_EQ(centralLink.filled, 0u);
  EXPECT_EQ(centralLink.queued, 0u);
  EXPECT_EQ(centralLink.scrambled, 0u);
  EXPECT_EQ(centralLink.scrambleValue, CENTRAL_SCRAMBLE_START);
}

// A login dialog after a refusal, or a notice box with a redirect behind it, held
// open longer than the keep-alive period; then the reset before the new connection.
TEST(CentralReset, EndsTheOldConnectionAndTheNextOneStartsAfresh) {
  CentralLinkFixture f;
  f.io.clock = 1000;
  ResetCentralSendClock();
  f.io.clock = 1000 + KEEPALIVE_MS + 5000;
  f.ServerSends(Packet(PK_BALANCE, std::vector<u8>(8, 1)));
  centralLink.closed = 1;  // the old server has closed meanwhile
  ResetCentralLink();
  EXPECT_EQ(f.io.ends, 1);
  EXPECT_EQ(centralLink.connected, 0u);

  // Nothing more goes out on the old connection or comes in from it: no keep-alive
  // with the scrambling just restarted, no old bytes, no PK_CLOSED of it.
  PumpCentralKeepAlive();
  OnCentralSocketRead();
  EXPECT_TRUE(f.io.sent.empty());
  EXPECT_EQ(f.io.recvCalls, 0);
  EXPECT_EQ(PeekCentralPacket(), nullptr);

  // The new connection: its login stream is the first thing sent, scrambled from
  // the start value; the keep-alive period began with the reset.
  f.io.clock += 100;
  OnCentralSocketEvent(CENTRAL_EVENT_CONNECT);
  PumpCentralKeepAlive();
  EXPECT_TRUE(f.io.sent.empty());
  BeginCentralLoginStream();
  ASSERT_EQ(SendTestPacket(PK_LINK_MARKER, 10), 1);
  EXPECT_EQ(f.SentPlain(), TestPacket(PK_LINK_MARKER, 10));
  f.io.clock += KEEPALIVE_MS;
  PumpCentralKeepAlive();
  EXPECT_EQ(f.SentPlain(), Cat(TestPacket(PK_LINK_MARKER, 10), Packet(PK_KEEPALIVE, {})));
}

// A command that waited in a folder picker while the client went back to the login
// dialog: what it queues before the new connection's login stream is dropped, so the
// stream is the first thing the new server reads.
TEST(CentralReset, NothingGoesAheadOfTheNextLoginStream) {
  CentralLinkFixture f;
  ResetCentralLink();
  u8* early = AppendCentralPacket(PACKET_HEADER_SIZE);
  EXPECT_EQ(early, nullptr);
  EXPECT_EQ(centralLink.closed, 0u) << "the link is not lost for it";
  EXPECT_EQ(centralLink.queued, 0u);
  OnCentralSocketEvent(CENTRAL_EVENT_CONNECT);
  EXPECT_EQ(AppendCentralPacket(PACKET_HEADER_SIZE), nullptr) << "connected, but no login stream yet";
  PumpCentralKeepAlive();
  EXPECT_TRUE(f.io.sent.empty());
  BeginCentralLoginStream();
  ASSERT_EQ(SendTestPacket(PK_LINK_MARKER, 10), 1);
  ASSERT_EQ(SendTestPacket(PK_DOWNLOADS_QUEUED, 6), 1);
  EXPECT_EQ(f.SentPlain(), Cat(TestPacket(PK_LINK_MARKER, 10), TestPacket(PK_DOWNLOADS_QUEUED, 6)));
}

TEST(CentralKeepAlive, SentAfter120000MsOfSilenceAndThenEvery120000) {
  CentralLinkFixture f;
  f.io.clock = 1000;
  ResetCentralSendClock();
  f.io.clock = 1000 + KEEPALIVE_MS - 1;
  PumpCentralKeepAlive();
  EXPECT_TRUE(f.io.sent.empty());
  f.io.clock = 1000 + KEEPALIVE_MS;
  PumpCentralKeepAlive();
  EXPECT_EQ(f.SentPlain(), Packet(PK_KEEPALIVE, {}));

  // A keep-alive that has to wait still restarts the period.
  f.io.sent.clear();
  f.io.sendScript = {0};
  f.io.clock += KEEPALIVE_MS;
  PumpCentralKeepAlive();
  EXPECT_TRUE(f.io.sent.empty());
  EXPECT_EQ(centralLink.queued, 6u);
  u32 stamped = f.io.clock;
  EXPECT_EQ(centralLink.lastSendTime, stamped);
  f.io.clock += 100;
  PumpCentralKeepAlive();  // the waiting one goes out, no second one
  EXPECT_EQ(f.io.sent.size(), 6u);
}

TEST(CentralKeepAlive, ClockWrapIsAnUnsignedDifference) {
  CentralLinkFixture f;
  f.io.clock = 0xFFFFFF00u;
  ResetCentralSendClock();
  f.io.clock = 0xFFFFFF00u + KEEPALIVE_MS - 1;  // wrapped past zero
  PumpCentralKeepAlive();
  EXPECT_TRUE(f.io.sent.empty());
  f.io.clock += 1;
  PumpCentralKeepAlive();
  EXPECT_EQ(f.io.sent.size(), 6u);
}

TEST(CentralKeepAlive, NothingWhileNotConnected) {
  CentralLinkFixture f;
  f.io.clock = 1000;
  ResetCentralSendClock();
  centralLink.connected = 0;
  f.io.clock = 1000 + 3 * KEEPALIVE_MS;
  PumpCentralKeepAlive();
  EXPECT_EQ(centralLink.queued, 0u);
  EXPECT_EQ(centralLink.lastSendTime, 1000u);
}

TEST(CentralLinkBuffers, ZeroBytesIsRefused) {
  Arena pool;
  pool.Reserve(64);
  EXPECT_EQ(AllocCentralSendBuffer(0, pool), 0);
  EXPECT_EQ(AllocCentralRecvBuffer(0, pool), 0);
  EXPECT_EQ(AllocCentralRecvBuffer(64, pool), 0);  // the extra byte does not fit
  pool.Release();
}
