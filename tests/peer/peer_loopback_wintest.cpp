// The peer network on loopback against the peer double, steered over its control port.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/engine/arena.h"
#include "client/engine/central_packets.h"
#include "client/engine/clock.h"
#include "client/engine/app_state.h"
#include "client/engine/peer_framing.h"
#include "client/engine/peer_inbound.h"
#include "client/engine/peer_network.h"
#include "client/engine/peer_packets.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/tables.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

#include "tests/support/peer_double_control_win.h"

namespace {

// The engine's clock, moved by the tests only.
volatile LONG fakeNow = 0;
// Goes in through clockHook, so the limits on engine time expire when a test calls Advance and not
// while it sleeps or waits for the double.
u32 TestClock() { return static_cast<u32>(fakeNow); }
// Interlocked because the network runs an accept thread beside the test thread. The sum wraps like
// a 32-bit millisecond counter.
void Advance(u32 ms) { InterlockedExchangeAdd(&fakeNow, static_cast<LONG>(ms)); }

using Control = PeerDoubleControl;

Control control;
// Stays bound from SetUp to TearDown. Closing it earlier would free PEER_PORT_BASE and remove the
// condition the fallback test depends on.
SOCKET blocker = INVALID_SOCKET;
// False when another program already held the port. The fallback still happens then, but the exact
// port is not compared.
bool blockerBound = false;
u32 expectedPort = 0;  // the first port above the blocked one that was free at start

// Success leaves the socket bound, so the caller decides what becomes of the port: blocker keeps
// it, a probe gives it back with closesocket. The port is in host order.
bool CanBind(SOCKET s, u32 port) {
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  at.sin_port = htons(static_cast<u16>(port));
  return bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}
// Created before the network starts, so that a message box raised while it looks for a port would
// be recorded too.
MessageCapture* boxes = nullptr;

class PeerEnvironment : public testing::Environment {
 public:
  // The order matters: Winsock before the first socket, the blocked port and the search for
  // expectedPort before the network picks its own, the arena and the clock hook before
  // StartPeerNetwork. An ASSERT that fails leaves the later steps undone.
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    control.Open();
    // Port 7824 taken by another program (or already by someone else).
    blocker = socket(AF_INET, SOCK_STREAM, 0);
    blockerBound = CanBind(blocker, PEER_PORT_BASE);
    // Stops at the first port that binds, since expectedPort is then no longer 0. It tries
    // PEER_PORT_BASE + 1 to + 999, and 0 remains if none is free.
    for (u32 port = PEER_PORT_BASE + 1; !expectedPort && port < PEER_PORT_BASE + 1000; ++port) {
      SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
      if (CanBind(probe, port)) expectedPort = port;
      // Closed at once, otherwise the probe itself would occupy the port the network is expected
      // to take.
      closesocket(probe);
    }
    boxes = new MessageCapture();
    ASSERT_EQ(arena.Reserve(ARENA_SIZE), 1);
    // Starts at the system's millisecond time instead of 0, then stands still until Advance.
    fakeNow = static_cast<LONG>(timeGetTime());
    clockHook = TestClock;
    ASSERT_EQ(StartPeerNetwork(arena), 1);
    ASSERT_EQ(AllocTables(arena), 1);
  }
  // The network stops before the arena it was started with is released, and Winsock is cleaned up
  // after the last socket is closed.
  void TearDown() override {
    StopPeerNetwork();
    closesocket(blocker);
    delete boxes;
    arena.Release();
    WSACleanup();
  }
};
// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest owns the object and deletes it.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new PeerEnvironment);

// Polls in real time by GetTickCount, because fakeNow would stand still here. The predicate runs
// at least once even with ms = 0, and may have side effects such as taking a packet. It is not
// called again once it has returned true.
template <typename F>
bool WaitFor(F done, DWORD ms = 10000) {
  DWORD start = GetTickCount();
  while (!done()) {
    // The unsigned difference stays right when GetTickCount wraps between the two readings.
    if (GetTickCount() - start > ms) return false;
    Sleep(5);
  }
  return true;
}

// The kind is a little-endian 16-bit value behind the two marker bytes and the 16-bit length.
// Bytes 34 00 at offsets 4 and 5 give 0x0034 = 52.
u16 KindOf(const u8* p) { return static_cast<u16>(p[4] | p[5] << 8); }

// The next packet of an inbound (or outbound) slot, waiting up to `ms`; 0 for none.
u16 NextKind(u32 slot, bool outbound, DWORD ms = 5000) {
  // Stays 0 if the wait runs out, as the result of WaitFor is not looked at.
  u16 kind = 0;
  WaitFor([&] {
    // The packet is really taken out of the slot, so a second call gives the one after it.
    // Connection events come the same way, as the kinds PK_CONNECTED and PK_CLOSED.
    u8* p = outbound ? DequeueOutboundPacket(slot) : DequeueInboundPacket(slot);
    if (p) kind = KindOf(p);
    return p != nullptr;
  }, ms);
  return kind;
}

// Gives the lowest open slot, which identifies a new connection only while it is the sole one.
int FirstOpenInbound() {
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (peerNetwork.inboundTable[i].socket != -1) return static_cast<int>(i);
  return -1;
}

// Takes one value out of a reply such as "ok port=7900 x=1". For "port" the match is at 2, the
// value starts at 2 + 4 + 2 = 8 and ends before the space at 12. The leading space in the pattern
// keeps "port" from matching the tail of a longer name. A missing field gives "", which atoi turns
// into 0.
std::string Field(const std::string& reply, const std::string& name) {
  size_t at = reply.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  // For the last field find returns npos. The length is then far too large and substr cuts it at
  // the end of the string.
  return reply.substr(at, reply.find(' ', at) - at);
}

// Already in network byte order, as sin_addr holds it. Ports, by contrast, are passed around in
// host order.
u32 Loopback() { return inet_addr("127.0.0.1"); }

// Names of the double's connections and servers, new on every run of a test.
std::string Unique(const char* base) {
  // One counter serves all base names. The closing dash keeps one name from being the start of
  // another: "late-1-" does not begin "late-12-".
  static int serial = 0;
  return std::string(base) + "-" + std::to_string(++serial) + "-";
}

// The network and its tables live for the whole run, so the slots are emptied on both sides of a
// test. One that stopped at a failed ASSERT then leaves no open slot to the next.
class PeerLoopback : public testing::Test {
 protected:
  void SetUp() override { CloseAll(); }
  void TearDown() override { CloseAll(); }
  static void CloseAll() {
    // Goes over all slots without asking which are open; closing a free outbound slot just returns
    // 0.
    for (u32 i = 0; i < PEER_SLOTS; ++i) {
      CloseInboundConnection(i);
      CloseOutboundConnection(i);
    }
  }
  // Connects one double client and returns the inbound slot it landed in.
  int ConnectOne(const char* name, const char* extra = "") {
    // Needs an empty inbound table, since it waits for a count of exactly 1. The wait is necessary
    // because the double's connect can succeed before the accept thread has filled the slot.
    // Failures here are EXPECTs, so callers check the returned slot for -1.
    EXPECT_EQ(control.Ask("connect %s %u %s", name, peerNetwork.listenPort, extra), "ok opened=1");
    EXPECT_TRUE(WaitFor([] { return peerNetwork.inboundCount == 1; }));
    return FirstOpenInbound();
  }
};

TEST_F(PeerLoopback, ListensOnTheNextFreePortWhenTheFirstIsTaken) {
  // 7824 is held by this test (or by another program already).
  EXPECT_GT(peerNetwork.listenPort, PEER_PORT_BASE);
  if (blockerBound) {
    EXPECT_EQ(peerNetwork.listenPort, expectedPort);
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  // The bind must fail because the listener really holds the port, which shows that listenPort is
  // more than a stored number.
  EXPECT_FALSE(CanBind(s, peerNetwork.listenPort));
  closesocket(s);
  EXPECT_NE(ConnectOne(Unique("fallback").c_str()), -1);
  // Falling back to another port must happen without a message to the user.
  EXPECT_TRUE(boxes->boxes.empty());
}

// The double sees 64 open connections while the table holds 63, because the last one is accepted
// but has no slot. Admitting it closes one of the others, so the count stays at 63 and the double
// reports 63 open and 1 closed.
TEST_F(PeerLoopback, HoldsSixtyThreeInboundConnectionsAndTheNextTakesAPlace) {
  std::string many = Unique("many");
  EXPECT_EQ(control.Ask("connect %s %u count=64", many.c_str(), peerNetwork.listenPort), "ok opened=64");
  EXPECT_TRUE(WaitFor([] { return peerNetwork.inboundCount == 63; }))
      << "held " << peerNetwork.inboundCount << ", accept thread "
      << (WaitForSingleObject(peerNetwork.acceptThread, 0) == WAIT_TIMEOUT ? "running" : "ended") << ", listen event "
      << (WaitForSingleObject(peerNetwork.listenEvent, 0) == WAIT_OBJECT_0 ? "set" : "clear");
  // The 64th waits for the interface thread, which gives it an idle one's place.
  EXPECT_TRUE(WaitFor([] { return WaitingConnectionCount() == 1; }));
  EXPECT_EQ(control.Ask("state %s wait=300", many.c_str()), "ok open=64 closed=0");
  // The test thread plays the interface thread here; until this call the newcomer stays in the
  // waiting room.
  AdmitWaitingConnections();
  EXPECT_EQ(WaitingConnectionCount(), 0u);
  EXPECT_EQ(control.Ask("state %s wait=500", many.c_str()), "ok open=63 closed=1");
  EXPECT_EQ(peerNetwork.inboundCount, 63u);
  CloseAll();
  EXPECT_EQ(peerNetwork.inboundCount, 0u);
  EXPECT_EQ(control.Ask("state %s wait=300", many.c_str()), "ok open=0 closed=64");
}

// With every slot taken, a new connection takes the place of the one that has gone
// longest without a whole request; one that uploads, has a request waiting or a table
// still going never gives way, and a newcomer that finds none waits (10 s at most).
TEST_F(PeerLoopback, AFullTableGivesTheLongestIdlePlaceAndKeepsTheBusyOnes) {
  // The array order is the order of connecting and so the order of age. Entries 0 to 2 are made
  // busy further down, 3 and 4 are the ones expected to give way, in that order.
  struct Old {
    std::string name;
    const char* extra;
    int slot;
  } old[] = {{Unique("uploading"), "", -1}, {Unique("asking"), "first=52", -1}, {Unique("table"), "", -1},
             {Unique("trickle"), "", -1},   {Unique("idle"), "", -1}};
  u32 n = 0;
  for (Old& o : old) {
    EXPECT_EQ(control.Ask("connect %s %u %s", o.name.c_str(), peerNetwork.listenPort, o.extra), "ok opened=1");
    ++n;
    // One connection at a time, otherwise the search below could not tell which slot belongs to
    // which name.
    ASSERT_TRUE(WaitFor([&] { return peerNetwork.inboundCount == n; }));
    for (u32 i = 0; i < PEER_SLOTS; ++i) {
      bool taken = false;
      // The new slot is the open one no entry has recorded yet. Entries still at -1 match no
      // index.
      for (const Old& other : old) taken = taken || other.slot == static_cast<int>(i);
      if (peerNetwork.inboundTable[i].socket != -1 && !taken) o.slot = static_cast<int>(i);
    }
    // Sets the connect times 10 ms apart on the engine clock. Without it all five would be equally
    // old and the choice between them undefined for this test.
    Advance(10);
  }
  std::string rest = Unique("rest");
  // 5 + 58 = 63 fills the table. These are younger than the five named ones, so they are not
  // chosen while an older idle one is left.
  EXPECT_EQ(control.Ask("connect %s %u count=58", rest.c_str(), peerNetwork.listenPort), "ok opened=58");
  ASSERT_TRUE(WaitFor([] { return peerNetwork.inboundCount == PEER_SLOTS; }));
  // Set by hand, with no upload file behind it, and put back to IN_IDLE at the end of the test.
  peerNetwork.inboundTable[old[0].slot].state = IN_UPLOADING;
  MarkInboundTableUnderway(old[2].slot, 1);
  EXPECT_EQ(control.Ask("sendraw %s 1f2f0600", old[3].name.c_str()), "ok");  // part of a header
  // Kind 52 is a bare 6-byte packet. It is left in the receive buffer on purpose, as a waiting
  // request is what protects this slot.
  ASSERT_TRUE(WaitFor([&] { return peerNetwork.inboundTable[old[1].slot].recvCount == 6; }));
  // The four bytes must have arrived before anyone is admitted, to show that part of a request
  // does not count as activity.
  ASSERT_TRUE(WaitFor([&] { return peerNetwork.inboundTable[old[3].slot].recvCount == 4; }));
  // Makes the latecomers clearly younger than the old connections, yet stays below the 10 s limit
  // for a first request.
  Advance(1000);

  // Waits for the accept thread to put the newcomer in the waiting room before admitting; an
  // earlier call would find nobody there.
  auto admitOne = [](const std::string& name) {
    EXPECT_EQ(control.Ask("connect %s %u", name.c_str(), peerNetwork.listenPort), "ok opened=1");
    EXPECT_TRUE(WaitFor([] { return WaitingConnectionCount() == 1; }));
    AdmitWaitingConnections();
  };
  // The trickler, then the plain idle one, give way; the first three stay.
  const char* given[] = {"trickle", "idle"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(given[k]);
    std::string late = Unique("late");
    admitOne(late);
    EXPECT_EQ(WaitingConnectionCount(), 0u);
    EXPECT_EQ(peerNetwork.inboundCount, PEER_SLOTS);
    // Index 3 + k follows the names in given: first the trickler, then the idle one.
    EXPECT_EQ(control.Ask("state %s wait=300", old[3 + k].name.c_str()), "ok open=0 closed=1");
    EXPECT_EQ(control.Ask("state %s wait=0", late.c_str()), "ok open=1 closed=0");
    for (int b = 0; b < 3; ++b)
      EXPECT_EQ(control.Ask("state %s wait=0", old[b].name.c_str()), "ok open=1 closed=0") << old[b].name;
  }

  // Nobody may give way: the newcomer waits, and is let go after 10 s in the room.
  for (u32 i = 0; i < PEER_SLOTS; ++i) MarkInboundTableUnderway(i, 1);
  std::string waits = Unique("waits");
  admitOne(waits);
  EXPECT_EQ(WaitingConnectionCount(), 1u);
  EXPECT_EQ(control.Ask("state %s wait=200", waits.c_str()), "ok open=1 closed=0");
  // The waiting request is still there to be answered.
  EXPECT_EQ(NextKind(old[1].slot, false, 0), PK_PEER_STATS_REQUEST);
  // The time in the waiting room runs on the engine clock. All slots are still marked busy, so the
  // next pass drops the newcomer instead of placing it.
  Advance(INBOUND_FIRST_REQUEST_MS);
  AdmitWaitingConnections();
  EXPECT_EQ(WaitingConnectionCount(), 0u);
  EXPECT_EQ(control.Ask("state %s wait=300", waits.c_str()), "ok open=0 closed=1");
  peerNetwork.inboundTable[old[0].slot].state = IN_IDLE;
}

TEST_F(PeerLoopback, ARequestSentAtOnceAfterConnectIsServed) {
  std::string quick = Unique("quick");
  // With "first=52" the request goes out together with the connect, so its bytes can be there
  // before the slot is set up. They must still be noticed.
  int slot = ConnectOne(quick.c_str(), "first=52");
  ASSERT_GE(slot, 0);
  ASSERT_EQ(NextKind(slot, false), PK_PEER_STATS_REQUEST);
  // Sending takes three steps: Append reserves room in the slot's send buffer, a Build function
  // fills it, Flush hands it to the socket. The reply checked below is 6 header bytes plus four
  // 4-byte numbers, 22 in all.
  u8* p = AppendInboundPacket(slot, PK_PEER_STATS_SIZE);
  ASSERT_NE(p, nullptr);
  BuildStats(p, 12, 3, 400, 50);
  FlushInboundSend(slot);
  EXPECT_EQ(control.Ask("expect %s 164", quick.c_str()),
            "ok kind=164 length=22 fileCount=12 folderCount=3 fileTableSize=400 folderTableSize=50");
}

TEST_F(PeerLoopback, AClosingPeerIsSeenAfterItsLastPacket) {
  std::string brief = Unique("brief");
  int slot = ConnectOne(brief.c_str());
  ASSERT_GE(slot, 0);
  // A packet and the close, back to back: both in one event set as a rule.
  EXPECT_EQ(control.Ask("send %s 51", brief.c_str()), "ok");
  EXPECT_EQ(control.Ask("close %s", brief.c_str()), "ok");
  EXPECT_EQ(NextKind(slot, false), PK_PEER_CLOSE_REQUEST);
  // The engine clock stands still in this test, so PK_CLOSED can only come from the peer's close
  // and not from an idle limit.
  EXPECT_EQ(NextKind(slot, false, 3000), PK_CLOSED) << "the close must not wait for the idle limit";
}

TEST_F(PeerLoopback, BrokenFramingAndOverflowCloseTheConnection) {
  std::string garbage = Unique("garbage");
  int slot = ConnectOne(garbage.c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(control.Ask("sendraw %s 1f2f0500aaaa", garbage.c_str()), "ok");  // a length below 6
  EXPECT_EQ(NextKind(slot, false), PK_CLOSED);
  // PK_CLOSED reports the end but leaves the slot occupied. Without this close the next ConnectOne
  // would wait for a count of 1 and see 2.
  CloseInboundConnection(slot);

  std::string flood = Unique("flood");
  slot = ConnectOne(flood.c_str());
  ASSERT_GE(slot, 0);
  // More than the 2048-byte inbound buffer, never taken out.
  EXPECT_EQ(control.Ask("sendraw %s 1f2f0010%s", flood.c_str(), std::string(2 * 3000, 'a').c_str()), "ok");
  // The header 1f 2f 00 10 announces 0x1000 = 4096 bytes, a length above the minimum. 6000 hex
  // digits make 3000 bytes, so the packet stays incomplete while the buffer overflows.
  EXPECT_EQ(NextKind(slot, false), PK_CLOSED);
}

TEST_F(PeerLoopback, IdleLimitsCloseConnectionsByTheEngineClock) {
  // Inbound: 10 s for the first whole packet, then 40 s from the last one taken.
  const struct {
    const char* what;
    const char* extra;
    u32 limit;
  } inbound[] = {{"nothing sent", "", INBOUND_FIRST_REQUEST_MS}, {"a request taken", "first=52", INBOUND_IDLE_MS}};
  for (const auto& c : inbound) {
    SCOPED_TRACE(c.what);
    std::string idle = Unique("idle");
    int slot = ConnectOne(idle.c_str(), c.extra);
    ASSERT_GE(slot, 0);
    // Taking the request is what moves the slot from the first limit to the longer one, so it has
    // to happen before the clock is advanced.
    if (c.extra[0]) {
      ASSERT_EQ(NextKind(slot, false), PK_PEER_STATS_REQUEST);
    }
    EXPECT_EQ(DequeueInboundPacket(slot), nullptr);
    // Checks the exact edge: nothing at limit - 1, PK_CLOSED one millisecond later, when the idle
    // time equals the limit.
    Advance(c.limit - 1);
    EXPECT_EQ(DequeueInboundPacket(slot), nullptr);
    Advance(1);
    ASSERT_EQ(NextKind(slot, false, 0), PK_CLOSED);
    EXPECT_EQ(CloseInboundConnection(slot), 1);
    EXPECT_EQ(control.Ask("state %s wait=300", idle.c_str()), "ok open=0 closed=1");
  }

  // Port 0 leaves the choice to the double, and the reply names the port it got.
  std::string served = control.Ask("serve %s 0", Unique("idleserver").c_str());
  u16 port = static_cast<u16>(std::atoi(Field(served, "port").c_str()));
  struct Case {
    u16 mode;
    u32 limit;
  };
  const Case cases[] = {{MODE_SEARCH, SEARCH_IDLE_MS}, {MODE_DOWNLOAD, TRANSFER_IDLE_MS}, {MODE_BROWSE, TRANSFER_IDLE_MS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    u16 out = OpenPeerConnection(Loopback(), port, c.mode, NONE_INDEX, "someone");
    ASSERT_NE(out, NO_SLOT);
    // PK_CONNECTED is taken first, so that the later nullptr means an idle connection and not one
    // still connecting.
    ASSERT_EQ(NextKind(out, true), PK_CONNECTED);
    Advance(c.limit - 1);
    EXPECT_EQ(DequeueOutboundPacket(out), nullptr);
    Advance(1);
    EXPECT_EQ(NextKind(out, true, 0), PK_CLOSED);
    EXPECT_EQ(CloseOutboundConnection(out), 1);
  }
}

TEST_F(PeerLoopback, PartialSendsAndASlowReaderLoseNoByte) {
  std::string slow = Unique("slow");
  int slot = ConnectOne(slow.c_str(), "rcvbuf=4096");
  ASSERT_GE(slot, 0);
  // The small receive buffer and the throttled reader make the sender's socket fill up, which is
  // what forces partial sends.
  EXPECT_EQ(control.Ask("sink %s rate=3000000 chunk=700", slow.c_str()), "ok");
  const u32 total = 3000;  // about 3 MB, far beyond every socket buffer
  u8 chunk[CHUNK_SIZE];
  u32 sent = 0;
  bool sawRest = false;
  DWORD start = GetTickCount();
  while (sent < total && GetTickCount() - start < 60000) {
    // Fills the send buffer as long as a whole packet fits; the outer loop then lets the reader
    // catch up.
    while (sent < total && InboundSendRoom(slot) >= PK_PEER_FILE_DATA_SIZE) {
      // Byte i of packet n is (n * 7 + i) % 251, so neighbouring packets differ: packet 0 starts
      // with 0, packet 1 with 7, packet 36 with 252 % 251 = 1. Lost or shifted bytes show up as a
      // wrong value.
      for (u32 i = 0; i < CHUNK_SIZE; ++i) chunk[i] = static_cast<u8>((sent * 7 + i) % 251);
      u8* p = AppendInboundPacket(slot, PK_PEER_FILE_DATA_SIZE);
      ASSERT_NE(p, nullptr);
      BuildFileData(p, chunk, CHUNK_SIZE);
      ++sent;
      FlushInboundSend(slot);
      // All packets on this slot have the same size, so a remainder means the socket took only
      // part of one and the rest was kept.
      if (peerNetwork.inboundTable[slot].sendCount % PK_PEER_FILE_DATA_SIZE) sawRest = true;
    }
    Sleep(1);
    FlushPendingSends();  // what a full socket refused goes out on the next pass
  }
  ASSERT_EQ(sent, total) << control.Ask("sinkstat %s verbose=1", slow.c_str()) << ", unsent "
                         << peerNetwork.inboundTable[slot].sendCount;
  // Appending has ended but bytes may still be queued, and they move on only if the flush is
  // repeated.
  EXPECT_TRUE(WaitFor([&] {
    FlushPendingSends();
    return peerNetwork.inboundTable[slot].sendCount == 0;
  }, 30000));
  char want[128];
  // The byte count is file data alone, without the packet headers.
  std::snprintf(want, sizeof want, "ok packets=%u bytes=%u bad=0", total, total * CHUNK_SIZE);
  EXPECT_EQ(control.Ask("sinkstat %s wait=30000 want=%u", slow.c_str(), total), want);
  EXPECT_NE(DequeueInboundPacket(slot), peerNetwork.dequeueBuffer) << "no PK_CLOSED on the way";
  // Printed and not asserted, because whether a send is cut short depends on the system's socket
  // buffers.
  std::printf("partial sends kept a rest: %s\n", sawRest ? "yes" : "no");
}

TEST_F(PeerLoopback, AWholeWindowOfDataArrivesIntactOnAnOutboundSlot) {
  std::string server = Unique("window");
  std::string served = control.Ask("serve %s 0", server.c_str());
  u16 port = static_cast<u16>(std::atoi(Field(served, "port").c_str()));
  u16 slot = OpenPeerConnection(Loopback(), port, MODE_DOWNLOAD, NONE_INDEX, nullptr);
  ASSERT_NE(slot, NO_SLOT);
  ASSERT_EQ(NextKind(slot, true), PK_CONNECTED);
  // 62 data packets at once, the most an uploader sends unacknowledged, twice over.
  for (u32 round = 0; round < 2; ++round) {
    // "%s.0" names the first connection the server accepted. The number after it is the first
    // packet's index, so the second round continues at 62.
    EXPECT_EQ(control.Ask("sendfile %s.0 %u 62", server.c_str(), round * 62), "ok");
    for (u32 k = round * 62; k < round * 62 + 62; ++k) {
      u8* p = nullptr;
      ASSERT_TRUE(WaitFor([&] { return (p = DequeueOutboundPacket(slot)) != nullptr; })) << k;
      PeerFileData data;
      ASSERT_EQ(ReadFileData(p, PK_PEER_FILE_DATA_SIZE, data), 1) << k;
      ASSERT_EQ(data.byteCount, CHUNK_SIZE);
      // The same pattern as in the sending test, with the packet index k in place of sent. Packet
      // 62 starts with 434 % 251 = 183.
      for (u32 i = 0; i < CHUNK_SIZE; ++i) ASSERT_EQ(data.data[i], static_cast<u8>((k * 7 + i) % 251)) << k << " " << i;
    }
  }
  // After 2 * 62 = 124 packets nothing may be left over, neither a duplicate nor a PK_CLOSED.
  EXPECT_EQ(DequeueOutboundPacket(slot), nullptr);
}

TEST_F(PeerLoopback, SearchProbesCapAtFortyOpenConnections) {
  std::string probes = Unique("probes");
  std::string served = control.Ask("serve %s 0", probes.c_str());
  u16 port = static_cast<u16>(std::atoi(Field(served, "port").c_str()));
  ResetSearch();
  SearchTargetEntry targets[50];
  // All 50 targets share one address and port; the total of 50 below shows that they are not
  // merged.
  for (SearchTargetEntry& t : targets) {
    u32 ip = Loopback();
    std::memcpy(t.serverIp, &ip, sizeof t.serverIp);
    t.serverPort = port;
  }
  AddSearchPeers(targets, 50);
  EXPECT_EQ(searchState.probesTotal, 50u);
  EXPECT_EQ(searchState.probesPending, 50u);
  // A step opens at most one probe, so 40 of the 60 reach the cap and the other 20 change nothing.
  // That leaves 50 - 40 = 10 pending.
  for (int i = 0; i < 60; ++i) SearchProbeScheduler();
  EXPECT_EQ(searchState.probesActive, MAX_SEARCH_PROBES);
  EXPECT_EQ(searchState.probesPending, 10u);
  EXPECT_EQ(peerNetwork.outboundCount, MAX_SEARCH_PROBES);
  // Five finished probes make room for five more, one per scheduler step.
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(CloseOutboundConnection(i), 1);
  // Closing the slot also settles the probe: 40 - 5 = 35 active, 5 done. The scheduler has not run
  // in between.
  EXPECT_EQ(searchState.probesActive, 35u);
  EXPECT_EQ(searchState.probesDone, 5u);
  EXPECT_EQ(searchState.searching, 1u);
  for (int i = 0; i < 3; ++i) SearchProbeScheduler();
  EXPECT_EQ(searchState.probesActive, 38u);
  EXPECT_EQ(searchState.probesPending, 7u);
  // Only two of these ten steps find room, from 38 to 40, which takes the pending count from 7 to
  // 5.
  for (int i = 0; i < 10; ++i) SearchProbeScheduler();
  EXPECT_EQ(searchState.probesActive, MAX_SEARCH_PROBES);
  EXPECT_EQ(searchState.probesPending, 5u);
  // The server must have seen the 40 first probes and the 5 later ones. Polled, because its
  // accepts lag behind the connects.
  EXPECT_TRUE(WaitFor([&] { return std::atoi(Field(control.Ask("served %s", probes.c_str()), "accepted").c_str()) == 45; }))
      << control.Ask("served %s", probes.c_str());
  StopSearch();
  EXPECT_EQ(searchState.searching, 0u);
  EXPECT_EQ(peerNetwork.outboundCount, 0u);
}

TEST_F(PeerLoopback, ADownloadThatLosesItsConnectionIsStopped) {
  std::string uploader = Unique("uploader");
  std::string served = control.Ask("serve %s 0", uploader.c_str());
  u16 port = static_cast<u16>(std::atoi(Field(served, "port").c_str()));
  // Index 3 is passed to OpenPeerConnection below, which ties this record to the slot. Closing the
  // slot is then what changes the record's state.
  DownloadRecord& r = records.downloads[3];
  std::memset(&r, 0, sizeof r);
  r.state = DS_TRANSFERRING;
  CopyText(r.uploaderId, "owner");
  u16 slot = OpenPeerConnection(Loopback(), port, MODE_DOWNLOAD, 3, nullptr);
  ASSERT_NE(slot, NO_SLOT);
  EXPECT_EQ(IsDownloadingFromPeer("owner"), 1);
  // Peer ids are compared with case.
  EXPECT_EQ(IsDownloadingFromPeer("Owner"), 0);
  EXPECT_EQ(CountDownloadsInProgress(), 1u);
  ASSERT_EQ(NextKind(slot, true), PK_CONNECTED);
  u8* p = AppendOutboundPacket(slot, PK_PEER_EMPTY_SIZE);
  ASSERT_NE(p, nullptr);
  BuildEmptyPacket(p, PK_PEER_CLOSE_REQUEST);
  FlushOutboundSend(slot);
  EXPECT_EQ(control.Ask("expect %s.0 51", uploader.c_str()), "ok kind=51 length=6");
  EXPECT_EQ(control.Ask("close %s.0", uploader.c_str()), "ok");
  ASSERT_EQ(NextKind(slot, true), PK_CLOSED);
  EXPECT_EQ(CloseOutboundConnection(slot), 1);
  EXPECT_EQ(r.state, DS_STOPPED);
  EXPECT_EQ(GetOutboundMode(slot), NONE_INDEX);
  EXPECT_EQ(CountDownloadsInProgress(), 0u);
  EXPECT_EQ(CloseOutboundConnection(slot), 0) << "a free slot is not closed twice";
  // The records are global and outlive the test, so this one is given back.
  r.state = DS_FREE;
}

TEST_F(PeerLoopback, NothingIsSentBeforeTheConnectCompletes) {
  // A port nobody listens on: the connect never completes.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = {};
  // The port is left at 0, so the system picks a free one; getsockname reads it and closing the
  // probe leaves it without a listener.
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = Loopback();
  bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at);
  int len = sizeof at;
  getsockname(probe, reinterpret_cast<sockaddr*>(&at), &len);
  closesocket(probe);
  u16 slot = OpenPeerConnection(Loopback(), ntohs(at.sin_port), MODE_SEARCH, NONE_INDEX, nullptr);
  if (slot == NO_SLOT) return;  // refused at once: nothing to send on either
  // nullptr is the sign that the slot cannot take data yet, so callers have to check it before
  // building a packet.
  EXPECT_EQ(AppendOutboundPacket(slot, PK_PEER_DATA_ACK_SIZE), nullptr);
  Advance(SEARCH_IDLE_MS);
  EXPECT_EQ(NextKind(slot, true, 0), PK_CLOSED) << "a connect that never completes ends at the limit";
}

// Files of transfers, on inbound and outbound slots the double keeps open.
class PeerFiles : public PeerLoopback {
 protected:
  // TearDown closes the slots before members are destroyed, so the transfer files are shut by the
  // time this goes.
  TempDir dir;
  std::string Folder() { return dir.path(); }
  static std::string Bytes(char c, size_t n) { return std::string(n, c); }
};

TEST_F(PeerFiles, UploadFilesAreReadInChunksAndSharedOnlyForReading) {
  dir.Write("up.bin", Bytes('u', 2048));
  // The table is empty, so two connections land in slots 0 and 1, which the rest of the test uses
  // as plain numbers.
  EXPECT_EQ(control.Ask("connect %s %u count=2", Unique("readers").c_str(), peerNetwork.listenPort), "ok opened=2");
  ASSERT_TRUE(WaitFor([] { return peerNetwork.inboundCount == 2; }));
  ASSERT_EQ(OpenUploadFile(0, Folder().c_str(), "up.bin", 0, 5), 0u);
  EXPECT_EQ(GetInboundState(0), IN_UPLOADING);
  EXPECT_EQ(GetInboundUploadIndex(0), 5);
  EXPECT_EQ(OpenUploadFile(1, Folder().c_str(), "up.bin", 1024, 6), 0u) << "a second upload of the same file";
  EXPECT_EQ(peerNetwork.uploadsOpen, 2u);
  u8 chunk[CHUNK_SIZE];
  u32 second = 0;
  // Slot 1 started at offset 1024 of 2048, so one full chunk is left. Its position is independent
  // of slot 0, which has the same file open.
  EXPECT_EQ(ReadUploadChunk(1, chunk, &second), 0u);
  EXPECT_EQ(second, 1024u);
  EXPECT_EQ(chunk[0], 'u');
  // A file that someone has open for writing is refused (a sharing violation).
  dir.Write("busy.bin", Bytes('b', 100));
  HANDLE writing = CreateFileA((Folder() + "\\busy.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  // 32 is ERROR_SHARING_VIOLATION. The writer's handle allows sharing, so the refusal comes from
  // the upload's own open, which does not tolerate a writer.
  EXPECT_EQ(OpenUploadFile(1, Folder().c_str(), "busy.bin", 0, 6), 32u);
  CloseHandle(writing);
  // 2048 is an exact multiple of 1024, so the end shows only in a third read that returns 0 bytes
  // and still succeeds.
  const u32 wantCounts[] = {1024, 1024, 0};
  for (u32 want : wantCounts) {
    // A value no read here returns, so an untouched count would be noticed.
    u32 count = 99;
    EXPECT_EQ(ReadUploadChunk(0, chunk, &count), 0u);
    EXPECT_EQ(count, want);
  }
  u32 count = 0;
  // 6 is ERROR_INVALID_HANDLE.
  EXPECT_EQ(ReadUploadChunk(0, chunk, &count), 6u) << "the file is closed after the short read";
  ASSERT_EQ(OpenUploadFile(0, Folder().c_str(), "up.bin", 2000, 5), 0u) << "again on the same connection";
  EXPECT_EQ(peerNetwork.uploadsOpen, 2u) << "one connection counts once";
  EXPECT_EQ(ReadUploadChunk(0, chunk, &count), 0u);
  // 2048 - 2000 = 48 bytes are left behind the offset.
  EXPECT_EQ(count, 48u);
  std::string longName(300, 'n');
  EXPECT_EQ(OpenUploadFile(0, Folder().c_str(), longName.c_str(), 0, 5), 206u) << "a path that does not fit";

  records.uploads[5].state = US_TRANSFERRING;
  records.uploads[5].inboundSlot = 0;  // the records belong to the slots that carry them
  records.uploads[6].state = US_COMPLETE;
  records.uploads[6].inboundSlot = 1;
  // Two are counted although record 6 is already US_COMPLETE.
  EXPECT_EQ(CountUploadsInProgress(), 2u);
  CloseAll();
  // Losing the connection changes the unfinished record only; a completed upload keeps its state.
  EXPECT_EQ(records.uploads[5].state, US_DISCONNECTED);
  EXPECT_EQ(records.uploads[6].state, US_COMPLETE);
  EXPECT_EQ(peerNetwork.uploadsOpen, 0u);
  EXPECT_EQ(GetInboundState(0), NONE_INDEX);
  records.uploads[5].state = records.uploads[6].state = US_FREE;
}

TEST_F(PeerFiles, DownloadDataGoesWhereTheOffsetAskedFor) {
  std::string served = control.Ask("serve %s 0", Unique("files").c_str());
  u16 port = static_cast<u16>(std::atoi(Field(served, "port").c_str()));
  DownloadRecord& r = records.downloads[7];
  std::memset(&r, 0, sizeof r);
  r.state = DS_CONNECTING;
  CopyText(r.fileName, "f.bin");
  const std::string partial = "[Pindo-Share]-f.bin";
  const u8 fresh[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

  // The offset is taken from the handle the data are written through.
  dir.Write(partial, Bytes('A', 100));
  u16 slot = OpenPeerConnection(Loopback(), port, MODE_DOWNLOAD, 7, nullptr);
  ASSERT_NE(slot, NO_SLOT);
  u64 resume = 0;
  // An existing partial file is kept and its size, 100, comes back as the offset to ask the
  // uploader for.
  ASSERT_EQ(OpenDownloadFile(slot, Folder().c_str(), &resume), 0u);
  EXPECT_EQ(resume, 100u);
  EXPECT_EQ(WriteDownloadData(slot, fresh, 10, Folder().c_str()), 0u);
  EXPECT_EQ(WriteDownloadData(slot, fresh, 5, Folder().c_str()), 0u);
  CloseDownloadFile(slot);
  // The two writes follow each other, at 100 and at 110, which makes 115 bytes.
  EXPECT_EQ(dir.Read(partial), Bytes('A', 100) + "0123456789" + "01234");

  // Without an asked offset the record's count says where the data start; what the
  // file holds beyond it is dropped, not left behind the new bytes.
  dir.Write(partial, Bytes('B', 100));
  // CloseDownloadFile ended the earlier handle, so the next write opens the file itself and goes
  // by this count: 60 old bytes stay, 40 are cut off, 10 are added, 70 in all.
  r.received = 60;
  EXPECT_EQ(WriteDownloadData(slot, fresh, 10, Folder().c_str()), 0u);
  CloseDownloadFile(slot);
  EXPECT_EQ(dir.Read(partial), Bytes('B', 60) + "0123456789");
  r.received = 500;  // more than the file holds: refused, the file is left as it is
  EXPECT_EQ(WriteDownloadData(slot, fresh, 10, Folder().c_str()), 2u);
  EXPECT_EQ(dir.Read(partial).size(), 70u);

  // The folder alone is below the 260 characters of MAX_PATH, but 250 + 1 + 14 for the prefix + 5
  // for the name makes 270.
  std::string deep(250, 'd');
  EXPECT_EQ(WriteDownloadData(slot, fresh, 10, deep.c_str()), 206u) << "a path that does not fit";
  EXPECT_EQ(WriteDownloadData(NO_SLOT, fresh, 10, Folder().c_str()), 2u);
  // Closed before the record is freed, since closing a slot can still write a state into its
  // record.
  CloseOutboundConnection(slot);
  r.state = DS_FREE;
}

}  // namespace
