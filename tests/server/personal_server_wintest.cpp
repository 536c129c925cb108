// The personal server on the real peer network under Wine: the peer double asks as
// a searching, browsing and downloading client would; the central double runs the
// reachability test and logs the server info. Every wait pumps the messages, and a
// timer on the test window runs the inbound dispatcher as the tick does.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_socket.h"
#include "client/engine/clock.h"
#include "client/engine/credit.h"
#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/packet_header.h"
#include "client/engine/peer_inbound.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/records.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"
#include "client/engine/tick.h"
#include "client/ui/main_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

#include "tests/support/peer_double_control_win.h"

namespace {

// Handed to ConnectCentralSocket together with the window, so the socket's events come back
// through TestWindowProc. They are handled only while some code pumps messages.
const UINT SOCKET_MESSAGE = WM_USER + 1;
HWND window = nullptr;
Arena arena;
MessageCapture* boxes = nullptr;
TempDir* share = nullptr;
std::string shareRoot;

// RecordBoxPlace copies this flag for each box it sees. It is set around the timer's pass alone; a
// pass started by WM_INBOUND_PACKETS leaves it false.
bool inDispatch = false;  // the timer's dispatch pass is running
// Installed as the clock through clockHook and moved only by Advance, so real waiting in a test
// never uses up a payment or idle period. The interlocked add lets another thread read it while it
// changes.
volatile LONG fakeNow = 0;
u32 TestClock() { return static_cast<u32>(fakeNow); }
void Advance(u32 ms) { InterlockedExchangeAdd(&fakeNow, static_cast<LONG>(ms)); }

// Counts WM_INBOUND_PACKETS messages. The test without a tick compares it before and after its
// acknowledgements to show that they arrived as posts.
int arrivalPosts = 0;

// Central socket events, dispatch passes and arrival posts all run here, on the thread that pumps.
// Test code on that thread can therefore change globals between two waits without a pass seeing
// half of the change.
LRESULT CALLBACK TestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == SOCKET_MESSAGE) {
    OnCentralSocketMessage(wp, lp);
    return 0;
  }
  if (m == WM_TIMER) {
    inDispatch = true;
    DispatchInboundPackets();
    inDispatch = false;
    return 0;
  }
  if (m == WM_INBOUND_PACKETS) {
    ++arrivalPosts;
    OnInboundPacketsPosted();
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

void PumpOnce() {
  // Sleeps for at most 5 ms, or until input arrives. The loop below must empty the queue, because
  // input that has already been noticed but left in place does not wake this wait again.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Checks the condition before the time, so one that already holds succeeds without pumping. A
// condition may also do work itself: TakeCentral and the test without a tick pass lambdas that
// consume packets or dispatch.
template <typename Done>
bool PumpUntil(Done done, DWORD ms = 10000) {
  DWORD start = GetTickCount();
  while (!done()) {
    // Uses the real tick count, so Advance cannot cut a wait short. The unsigned difference stays
    // right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    if (GetTickCount() - start > ms) return false;
    PumpOnce();
  }
  return true;
}

using Control = PeerDoubleControl;
Control control;

// Reads one "name=value" from a reply of words separated by spaces. The leading space in the key
// keeps "count" from matching inside "fileCount". A missing field gives "", just as an empty value
// does, so a timeout reply fails a comparison with a number instead of crashing.
std::string Field(const std::string& reply, const std::string& name) {
  size_t at = reply.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  // For "ok kind=163 length=12" and "kind", at points to the 1 and the next space ends the value.
  // For the last field, find returns npos and substr cuts the oversized count at the end of the
  // string.
  return reply.substr(at, reply.find(' ', at) - at);
}

// The serial is shared by all bases and lasts for the whole run (c1, then full2), because the
// control object outlives each test and a connection name must not come back.
std::string Unique(const char* base) {
  static int serial = 0;
  return std::string(base) + std::to_string(++serial);
}

// The peer double's data pattern: byte i of data packet s is (s * 7 + i) % 251.
std::string Pattern(size_t chunks, size_t lastBytes) {
  // Builds the full chunks and then one tail of lastBytes, hence the inclusive bound: Pattern(3,
  // 500) is 3 * 1024 + 500 = 3572 bytes and Pattern(2, 0) is exactly 2048. Each chunk starts at
  // another value (0, 7, 14), so a packet sent twice or out of order does not match.
  std::string out;
  for (size_t s = 0; s <= chunks; ++s) {
    size_t n = s < chunks ? 1024 : lastBytes;
    for (size_t i = 0; i < n; ++i) out += static_cast<char>((s * 7 + i) % 251);
  }
  return out;
}

// The position depends on the scan, so tests look it up instead of fixing it. The comparison is
// case-sensitive, and -1 for an unknown name would go out as the item index unless the caller
// gives another name.
int ItemOf(const char* name) {
  for (u32 i = 0; i < shareIndex.fileCount; ++i)
    if (std::strcmp(shareIndex.files[i].fileName, name) == 0) return static_cast<int>(i);
  return -1;
}

// Raised once by each finished scan. Waiting for the old value plus one, instead of for a flag,
// lets the scan be repeated.
int scanEnded = 0;
void OnScanEnd() { ++scanEnded; }

// A failed ASSERT leaves only this function, not its caller; ServerEnvironment checks the file
// count afterwards.
void ScanShare() {
  int before = scanEnded;
  ASSERT_NE(StartShareScan(shareRoot.c_str(), "", ""), nullptr);
  ShowShareScanDialogLater(OnScanEnd);
  ASSERT_TRUE(PumpUntil([&] { return scanEnded == before + 1; }, 20000));
}

class ServerEnvironment : public testing::Environment {
 public:
  // Brings up the state that all tests share, once per run. The order matters: the window exists
  // before anything pumps, the arena is reserved before the buffers, session, network and tables
  // take memory from it, and the timer starts last, so no timed pass meets a half-built server.
  void SetUp() override {
    moduleInstance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = moduleInstance;
    wc.lpszClassName = "PindoServerTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, moduleInstance,
                             nullptr);
    ASSERT_EQ(StartWinsock(), 1);
    // Makes a blocking Ask pump as well. Without it the server would stand still while the test
    // waits for the server's own answer.
    control.whileWaiting = PumpOnce;
    control.Open();
    boxes = new MessageCapture();
    // Set before the hook goes in, so the first reading through TestClock is already a real timer
    // value and not 0.
    fakeNow = static_cast<LONG>(timeGetTime());
    clockHook = TestClock;
    ASSERT_EQ(arena.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, arena), 1);
    ASSERT_EQ(AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, arena), 1);
    InitCentralPacketTemplates();
    ASSERT_EQ(AllocSessionRecord(arena), 1);
    ASSERT_EQ(StartPeerNetwork(arena), 1);
    ASSERT_EQ(AllocTables(arena), 1);
    CopyText(session->ownId, "pindo");
    engineGlobals.ownVersion = CLIENT_VERSION;
    settings.uploadLimit = 3;
    settings.adultContent = 0;

    share = new TempDir();
    // Writes song10.mp3 to song21.mp3 with 100 to 111 bytes: twelve hits for "song", which makes
    // one page of ten and one of two.
    for (int i = 0; i < 12; ++i) share->Write("song" + std::to_string(10 + i) + ".mp3", std::string(100 + i, 's'));
    // 200 full packets, or three windows of 62 and a rest of 14. two.bin ends exactly on a packet
    // border and so needs an empty last packet, while odd.bin ends with a short one of 500 bytes.
    share->Write("big.bin", Pattern(200, 0));
    share->Write("two.bin", Pattern(2, 0));
    share->Write("odd.bin", Pattern(3, 500));
    share->Write("gone.bin", "soon deleted");
    // 1000 packets, enough that FillSendBuffer cannot reach the end of the file before it stops
    // acknowledging.
    share->Write("huge.bin", Pattern(1000, 0));
    shareRoot = share->path();
    for (char& c : shareRoot)
      if (c == '/') c = '\\';
    ScanShare();
    // Twelve songs and five .bin files. Later tests rely on this count, and no scan runs again
    // until the reachability test.
    ASSERT_EQ(shareIndex.fileCount, 17u);
    peerNetwork.notServing = 0;
    SetTimer(window, 1, 10, nullptr);
  }
  // The timer goes first, so no further pass is scheduled against a stopped network. The arena is
  // released only after the network and the tables built on it are gone.
  void TearDown() override {
    KillTimer(window, 1);
    CloseCentralSocket();
    StopPeerNetwork();
    FreeTables(0);
    delete share;
    delete boxes;
    clockHook = nullptr;
    arena.Release();
    StopWinsock();
    DestroyWindow(window);
  }
};
// Registered during static initialization, before the tests run. GoogleTest owns the object and
// deletes it, so nothing here may.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ServerEnvironment);

class Server : public testing::Test {
 protected:
  // Server state outlives a test, so each one starts by clearing it: connections first, then the
  // records they may refer to. Requester names such as "erin" come back in several tests, and
  // RecordOf would otherwise find an old record. It also resets the two settings that tests
  // change.
  void SetUp() override {
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseInboundConnection(i);
    for (u32 i = 0; i < MAX_UPLOADS; ++i)
      if (records.uploads[i].state != US_FREE) RemoveUploadRecord(i);
    peerNetwork.notServing = 0;
    settings.uploadLimit = 3;
  }
  std::string Connect() {
    // A failed connect is reported with EXPECT, because ASSERT cannot be used in a function that
    // returns a value; the test then goes on with a name that has no open connection.
    std::string name = Unique("c");
    EXPECT_EQ(control.Ask("connect %s %u", name.c_str(), peerNetwork.listenPort), "ok opened=1");
    return name;
  }
  // Sends an upload request. The "ok" it returns covers only the sending; the server's decision
  // comes later as packet 162 (accepted), 161 (refused) or as data. With itemOf the index is taken
  // from another file than the name sent, so a wrong name can travel with a valid index.
  std::string Request(const std::string& c, const char* requester, const char* name, u16 speed, u64 size, u64 resume,
                      const char* itemOf = nullptr) {
    return control.Ask("send %s 49 requesterId=%s ownerId=pindo fileName=%s itemIndex=%d speedClass=%u fileSize=%llu "
                       "resumeOffset=%llu",
                       c.c_str(), requester, name, ItemOf(itemOf ? itemOf : name), speed, static_cast<unsigned long long>(size),
                       static_cast<unsigned long long>(resume));
  }
  // Waits until the sink holds `want` data packets or the time is up, then returns the count as
  // text. To show that a window is closed, tests ask for one packet more with a short wait: want
  // 63 for 300 ms must still give "62".
  std::string Packets(const std::string& c, int want, int waitMs = 5000) {
    return Field(control.Ask("sinkstat %s want=%d wait=%d", c.c_str(), want, waitMs), "packets");
  }
  // The upload record of a requester, -1 when none.
  int FillSendBuffer(const std::string& r, const char* requester);
  // Finds records in any state but free, so finished and disconnected uploads are still found. The
  // first match wins, which is why the fixture removes old records.
  static int RecordOf(const char* requester) {
    for (u32 i = 0; i < MAX_UPLOADS; ++i)
      if (records.uploads[i].state != US_FREE && std::strcmp(records.uploads[i].downloaderId, requester) == 0)
        return static_cast<int>(i);
    return -1;
  }
  // Lets the dispatcher run for a while.
  static void Settle(DWORD ms = 300) {
    // Serves checks that have no reply to wait for. It pumps the whole time, and 300 ms leaves
    // room for many passes of the 10 ms timer.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) PumpOnce();
  }
  // The inbound slot serving upload record u.
  static int SlotOf(int u) {
    // Callers pass an index only after checking that it is not negative, so that -1 from RecordOf
    // is never compared with the value of a slot that uploads nothing.
    for (u32 i = 0; i < PEER_SLOTS; ++i)
      if (GetInboundUploadIndex(i) == u) return static_cast<int>(i);
    return -1;
  }
};

// Follows the paging as a client would: nextIndex of one reply becomes startIndex of the next
// request. The word is sent once in capitals and once in small letters, and both must find the
// same files.
TEST_F(Server, SearchIsAnsweredInPagesOfTen) {
  std::string c = Connect();
  EXPECT_EQ(control.Ask("send %s 48 startIndex=0 searchWord=SONG", c.c_str()), "ok");
  std::string r = control.Ask("expect %s 160", c.c_str());
  EXPECT_EQ(Field(r, "hitCount"), "10") << r;
  std::string next = Field(r, "nextIndex");
  EXPECT_EQ(Field(r, "ownerId"), "pindo");
  EXPECT_EQ(control.Ask("send %s 48 startIndex=%s searchWord=song", c.c_str(), next.c_str()), "ok");
  r = control.Ask("expect %s 160", c.c_str());
  EXPECT_EQ(Field(r, "hitCount"), "2") << r;
  // 65535 takes the place of a next index when there are no more hits.
  EXPECT_EQ(Field(r, "nextIndex"), "65535");
  EXPECT_EQ(control.Ask("send %s 48 startIndex=0 searchWord=nothing", c.c_str()), "ok");
  r = control.Ask("expect %s 160", c.c_str());
  // A search without hits is still answered, with a packet of 12 bytes, so the searching client is
  // not left waiting.
  EXPECT_EQ(Field(r, "length"), "12");
}

TEST_F(Server, StatsAndTablesPieceByPiece) {
  std::string c = Connect();
  EXPECT_EQ(control.Ask("send %s 52", c.c_str()), "ok");
  std::string r = control.Ask("expect %s 164", c.c_str());
  EXPECT_EQ(Field(r, "fileCount"), "17");
  EXPECT_EQ(Field(r, "folderCount"), "1");
  EXPECT_EQ(Field(r, "fileTableSize"), std::to_string(shareIndex.packedFileTableSize));
  // The folder table as packed: one short piece.
  EXPECT_EQ(control.Ask("send %s 54 tableMode=0", c.c_str()), "ok");
  r = control.Ask("expect %s 166", c.c_str());
  EXPECT_EQ(Field(r, "byteCount"), std::to_string(shareIndex.packedFolderTableSize));

  // A table of exactly 2048 bytes: 1024, 1024 and 0.
  static u8 table[2048];
  u8* saved = shareIndex.packedFileTable;
  u32 savedSize = shareIndex.packedFileTableSize;
  // Pointer and size are swapped with no pumping between them, so a pass sees either the old pair
  // or the new one. They must be put back before the test ends, since the index is shared by all
  // tests.
  shareIndex.packedFileTable = table;
  shareIndex.packedFileTableSize = sizeof table;
  EXPECT_EQ(control.Ask("send %s 53 tableMode=0", c.c_str()), "ok");
  // A full piece does not tell whether more follows, so a table that ends on a piece border is
  // closed by an empty piece at offset 2048.
  const char* counts[] = {"1024", "1024", "0"};
  for (int i = 0; i < 3; ++i) {
    r = control.Ask("expect %s 165", c.c_str());
    EXPECT_EQ(Field(r, "byteCount"), counts[i]) << r;
    EXPECT_EQ(Field(r, "offset"), std::to_string(1024 * i)) << r;
  }
  EXPECT_EQ(control.Ask("send %s 53 tableMode=1", c.c_str()), "ok");
  // Mode 1 gets no answer here, not even an empty piece; the test accepts 300 ms of silence as
  // proof.
  EXPECT_EQ(control.Ask("expect %s 165 timeout=300", c.c_str()), "err timeout");
  shareIndex.packedFileTable = saved;
  shareIndex.packedFileTableSize = savedSize;
}

TEST_F(Server, AnUploadRunsUnderItsWindowsAndThePaymentWatch) {
  std::string c = Connect();
  EXPECT_EQ(control.Ask("sink %s", c.c_str()), "ok");
  EXPECT_EQ(Request(c, "bob", "big.bin", 1, 200 * 1024, 0), "ok");
  // Speed class 1 allows 62 packets in flight. They come at once, before any acknowledgement.
  EXPECT_EQ(Packets(c, 62), "62");
  EXPECT_EQ(Packets(c, 63, 300), "62");  // nothing more without an acknowledgement
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=62 chunkSize=1024 speedClass=1", c.c_str()), "ok");
  EXPECT_EQ(Packets(c, 124), "124");
  int slot = -1;
  // Searching by state is enough, because the fixture closed all other connections.
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (GetInboundState(i) == IN_UPLOADING) slot = static_cast<int>(i);
  ASSERT_GE(slot, 0);
  int record = GetInboundUploadIndex(slot);
  EXPECT_EQ(records.uploads[record].state, US_TRANSFERRING);
  // sent counts what was acknowledged, not what has left: 124 packets are out, but only 62 are
  // counted.
  EXPECT_EQ(records.uploads[record].sent, 62u * 1024);

  // Payments late: 3 in flight; a reduced requester: 1.
  Advance(PAYMENT_LATE_MS);
  // The clock jump also makes the connection look idle. The slot is refreshed before anything
  // pumps, so the payment rule takes effect and not the idle one.
  KeepInboundSlotFresh(slot);
  // Acknowledges everything out so far, leaving nothing in flight. The late limit then lets 3
  // packets go: 124 + 3 = 127. The next acknowledgement reports class 2 and frees all 3, but only
  // 1 follows: 128.
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=62 chunkSize=1024 speedClass=1", c.c_str()), "ok");
  EXPECT_EQ(Packets(c, 127), "127");
  EXPECT_EQ(Packets(c, 128, 300), "127");
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=3 chunkSize=1024 speedClass=2", c.c_str()), "ok");
  EXPECT_EQ(Packets(c, 128), "128");
  EXPECT_EQ(Packets(c, 129, 300), "128");

  // No credit for 50 s: the next acknowledgement stops it, the one after is refused.
  Advance(PAYMENT_STOP_MS - PAYMENT_LATE_MS);
  KeepInboundSlotFresh(slot);
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=1 chunkSize=1024 speedClass=1", c.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=0 chunkSize=1024 speedClass=1", c.c_str()), "ok");
  std::string r = control.Ask("expect %s 161", c.c_str());
  EXPECT_EQ(Field(r, "refusalCode"), "16777216") << r;
  EXPECT_EQ(Field(control.Ask("sinkstat %s", c.c_str()), "bad"), "0");
}

// With no tick running, an acknowledgement on an uploading connection reaches the
// personal server at once: the receive thread posts to the main window, whose pass
// refills the window.
TEST_F(Server, AnAcknowledgementIsAnsweredWhenItArrives) {
  // Puts the server into a state where only arrival posts can drive it. The members copy the
  // globals before the constructor body changes them, and the destructor restores them and the
  // timer even when an ASSERT leaves the test early.
  struct NoTick {
    TickWork work = tickWork;
    u32 state = appState, ready = tickReady;
    NoTick() {
      KillTimer(window, 1);
      mainWindow = window;
      tickWork.inboundPass = DispatchInboundPackets;
      appState = APP_ONLINE;
      tickReady = 1;
    }
    ~NoTick() {
      tickWork = work;
      appState = state;
      tickReady = ready;
      mainWindow = nullptr;
      SetTimer(window, 1, 10, nullptr);
    }
  } noTick;
  std::string c = Connect();
  EXPECT_EQ(control.Ask("sink %s", c.c_str()), "ok");
  EXPECT_EQ(Request(c, "erin", "big.bin", 1, 200 * 1024, 0), "ok");
  // The request on a connection that uploads nothing yet waits for a pass.
  ASSERT_TRUE(PumpUntil([] {
    // The timer is off, so the condition runs the pass itself until the request has become an
    // upload.
    DispatchInboundPackets();
    return CountUploadsInProgress() == 1;
  }));
  EXPECT_EQ(Packets(c, 62), "62");
  // Taken after the first window has arrived, so the posts of the connection and the request are
  // not counted.
  int before = arrivalPosts;
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(control.Ask("send %s 50 chunkCount=62 chunkSize=1024 speedClass=1", c.c_str()), "ok");
    // With no timer, this window can be refilled only by a pass that the acknowledgement's post
    // started: 62 grows to 124 and then 186.
    EXPECT_EQ(Packets(c, 62 * (round + 1)), std::to_string(62 * (round + 1))) << round;
  }
  // A lower bound, one post for each acknowledgement; further posts do no harm.
  EXPECT_GE(arrivalPosts - before, 2);
  EXPECT_EQ(Field(control.Ask("sinkstat %s", c.c_str()), "bad"), "0");
}

TEST_F(Server, SlowRequestersAndAResumeAtTheEnd) {
  std::string c = Connect();
  EXPECT_EQ(control.Ask("sink %s", c.c_str()), "ok");
  EXPECT_EQ(Request(c, "carol", "odd.bin", 3, 3 * 1024 + 500, 0), "ok");
  EXPECT_EQ(Packets(c, 1), "1");
  // Speed class 3 has one packet in flight, so each acknowledgement brings exactly one more: three
  // full packets and then the 500 bytes.
  EXPECT_EQ(Packets(c, 2, 300), "1");
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(control.Ask("send %s 50 chunkCount=1 chunkSize=1024 speedClass=3", c.c_str()), "ok");
    EXPECT_EQ(Packets(c, i), std::to_string(i));
  }
  std::string stat = control.Ask("sinkstat %s", c.c_str());
  EXPECT_EQ(Field(stat, "bytes"), std::to_string(3 * 1024 + 500)) << stat;
  EXPECT_EQ(Field(stat, "bad"), "0");

  // A resume at the file's size: one empty data packet, then the close is acknowledged.
  std::string d = Connect();
  EXPECT_EQ(control.Ask("sink %s", d.c_str()), "ok");
  // A resume offset equal to the size is still valid and leaves nothing to send; one byte more,
  // 2049, is refused in the test of the refusals.
  EXPECT_EQ(Request(d, "dave", "two.bin", 1, 2048, 2048), "ok");
  EXPECT_EQ(Packets(d, 1), "1");
  EXPECT_EQ(Field(control.Ask("sinkstat %s", d.c_str()), "bytes"), "0");
  EXPECT_EQ(control.Ask("send %s 51", d.c_str()), "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 163", d.c_str()), "kind"), "163");
}

// A central packet as the next one of the link, handled as the online step does.
void CentralSends(const std::string& packet) {
  // Writes at the start of the receive buffer and sets the fill to this packet alone, replacing
  // whatever was there. No socket takes part; the packet must fit in CENTRAL_BUFFER_SIZE.
  std::memcpy(centralLink.recvBuffer, packet.data(), packet.size());
  centralLink.filled = static_cast<u32>(packet.size());
  DispatchCentralPackets();
}
std::string CentralPacket(u16 kind, u16 length) {
  // The length counts the 6-byte header and is stored low byte first, as is the kind: for kind 132
  // and length 36, bytes 2 to 5 are 36, 0, 132, 0. The body starts at offset 6 and is zero, so
  // text copied into it without a terminator still ends.
  std::string b(length, '\0');
  b[0] = 0x1F, b[1] = 0x2F, b[2] = static_cast<char>(length & 0xFF), b[3] = static_cast<char>(length >> 8);
  b[4] = static_cast<char>(kind & 0xFF), b[5] = static_cast<char>(kind >> 8);
  return b;
}

// A redirect and the login at the new server while an upload runs: the upload goes on
// on its connection into its own record, is credited there and ends complete.
TEST_F(Server, AnUploadGoesOnIntoItsOwnRecordAcrossALoginAgain) {
  engineGlobals.loggedIn = 1;
  std::string c = Connect();
  EXPECT_EQ(control.Ask("sink %s", c.c_str()), "ok");
  EXPECT_EQ(Request(c, "erin", "big.bin", 1, 200 * 1024, 0), "ok");
  EXPECT_EQ(Packets(c, 62), "62");
  int u = RecordOf("erin");
  ASSERT_GE(u, 0);
  int slot = SlotOf(u);
  ASSERT_GE(slot, 0);

  // These two calls stand for the move to the new server. They touch the central link while the
  // peer connection stays open, and this separation is what the test checks.
  ResetCentralLink();
  BeginCentralLoginStream();
  std::string accepted = CentralPacket(128, 180);
  std::memcpy(&accepted[6], "pindo", 5);
  accepted[152] = 50;
  accepted[178] = 1;
  CentralSends(accepted);
  std::string credit = CentralPacket(132, 36);
  credit[6] = 60;
  credit[14] = 1;
  std::memcpy(&credit[18], "erin", 4);
  // One byte is enough for the index, since the share has only 17 files.
  credit[32] = static_cast<char>(ItemOf("big.bin"));
  CentralSends(credit);
  // The same slot still serves the same record, and the credit from the new login went to that
  // record instead of a new one.
  EXPECT_EQ(SlotOf(u), slot);
  EXPECT_STREQ(records.uploads[u].fileName, "big.bin");
  EXPECT_EQ(records.uploads[u].unitsCredited, 1u);

  // Runs with done at 62, 124 and 186 and expects 124, 186 and 201 packets. The last round has 14
  // full packets left and the empty one that ends the file, hence the extra 1.
  for (int done = 62; done < 200; done += 62) {
    int n = 200 - done < 62 ? 200 - done : 62;
    EXPECT_EQ(control.Ask("send %s 50 chunkCount=62 chunkSize=1024 speedClass=1", c.c_str()), "ok");
    EXPECT_EQ(Packets(c, done + n + (done + n == 200 ? 1 : 0)), std::to_string(done + n + (done + n == 200 ? 1 : 0)));
  }
  // The loop acknowledged 3 * 62 = 186 packets; these 14 make 200, and the next line acknowledges
  // the empty packet with size 0.
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=14 chunkSize=1024 speedClass=1", c.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=1 chunkSize=0 speedClass=1", c.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 51", c.c_str()), "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 163", c.c_str()), "kind"), "163");
  EXPECT_TRUE(PumpUntil([&] { return records.uploads[u].state == US_COMPLETE; }, 5000));
  EXPECT_EQ(records.uploads[u].sent, 200u * 1024);
  EXPECT_STREQ(records.uploads[u].downloaderId, "erin");
  EXPECT_EQ(Field(control.Ask("sinkstat %s", c.c_str()), "bytes"), std::to_string(200 * 1024));
  engineGlobals.loggedIn = 0;
  ResetCentralLink();  // what the login queued had no connection to go to
}

TEST_F(Server, RefusalsOfTheChecksAndTheUploadLimit) {
  // Each row breaks one condition and leaves the others valid, so the code can come only from that
  // check. The codes are text because Field returns text.
  struct Case {
    const char* what;
    const char* requester;
    const char* name;
    u64 size;
    u64 resume;
    u32 limit;
    const char* code;
  } cases[] = {
      {"name differs", "erin", "BIG.bin", 200 * 1024, 0, 3, "2"},
      {"size differs", "erin", "big.bin", 1, 0, 3, "2"},
      {"resume beyond the size", "erin", "two.bin", 2048, 2049, 3, "2"},
      {"upload limit", "erin", "two.bin", 2048, 0, 0, "16777215"},
  };
  for (const Case& k : cases) {
    settings.uploadLimit = k.limit;
    std::string c = Connect();
    // "BIG.bin" is not in the index, so ItemOf would give -1. Sending the index of big.bin leaves
    // the spelling of the name as the only difference.
    EXPECT_EQ(Request(c, k.requester, k.name, 1, k.size, k.resume, k.name[0] == 'B' ? "big.bin" : nullptr), "ok");
    std::string r = control.Ask("expect %s 161", c.c_str());
    EXPECT_EQ(Field(r, "refusalCode"), k.code) << k.what << ": " << r;
  }
  // Another owner, an item beyond the index.
  settings.uploadLimit = 3;
  std::string c = Connect();
  EXPECT_EQ(control.Ask("send %s 49 requesterId=x ownerId=other fileName=two.bin itemIndex=%d speedClass=1 "
                        "fileSize=2048 resumeOffset=0",
                        c.c_str(), ItemOf("two.bin")),
            "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 161", c.c_str()), "refusalCode"), "2");
  EXPECT_EQ(control.Ask("send %s 49 requesterId=x ownerId=pindo fileName=two.bin itemIndex=99 speedClass=1 "
                        "fileSize=2048 resumeOffset=0",
                        c.c_str()),
            "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 161", c.c_str()), "refusalCode"), "2");
  // The same requester while its first upload runs.
  std::string a = Connect(), b = Connect();
  EXPECT_EQ(Request(a, "fay", "big.bin", 1, 200 * 1024, 0), "ok");
  // Waiting for 162 makes sure that the first upload is accepted before the second request is
  // sent. The limit is 3 again, so the refusal on the other connection comes from the repeated
  // requester.
  EXPECT_EQ(control.Ask("expect %s 162", a.c_str()).substr(0, 2), "ok");
  EXPECT_EQ(Request(b, "fay", "two.bin", 1, 2048, 0), "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 161", b.c_str()), "refusalCode"), "16777215");
  // A file that the owner has open for writing is refused (a sharing violation), and
  // a file gone from the folder cannot be opened at all.
  HANDLE writing = CreateFileA((shareRoot + "\\two.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  std::string g = Connect();
  EXPECT_EQ(Request(g, "gus", "two.bin", 1, 2048, 0), "ok");
  // The refusal carries the Windows error of the failed open: 32 is ERROR_SHARING_VIOLATION. The
  // handle above shares reading and writing, so it is the server's own open that does not tolerate
  // a writer.
  EXPECT_EQ(Field(control.Ask("expect %s 161", g.c_str()), "refusalCode"), "32");
  CloseHandle(writing);
  // The index is not scanned again, so it still lists gone.bin with its 12 bytes. The request
  // passes the checks against the index and fails only at the open, with 2, ERROR_FILE_NOT_FOUND.
  ASSERT_TRUE(DeleteFileA((shareRoot + "\\gone.bin").c_str()));
  std::string h = Connect();
  EXPECT_EQ(Request(h, "hal", "gone.bin", 1, 12, 0), "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 161", h.c_str()), "refusalCode"), "2");
}

// Two requesters take the same file at once, each on its own connection; both get
// every byte of it, and both upload records end complete.
TEST_F(Server, TwoRequestersOfOneFileBothGetItWhole) {
  const u64 size = 200 * 1024;
  const char* who[] = {"pat", "quin"};
  std::string c[2];
  for (int k = 0; k < 2; ++k) {
    c[k] = Connect();
    EXPECT_EQ(control.Ask("sink %s", c[k].c_str()), "ok");
    EXPECT_EQ(Request(c[k], who[k], "big.bin", 1, size, 0), "ok");
  }
  // Acknowledge in turn what has come, until both have every full packet and the
  // last, empty one.
  int got[2] = {0, 0}, acked[2] = {0, 0};
  // 201 is 200 full packets and the empty one. A round in which neither connection got anything
  // new ends the loop, so a stalled upload leads to the checks below instead of an endless wait.
  for (bool moved = true; moved && (got[0] < 201 || got[1] < 201);) {
    moved = false;
    for (int k = 0; k < 2; ++k) {
      if (got[k] == 201) continue;
      int before = got[k];
      // Asks for one window beyond what is acknowledged, cut to the total: after 124 it wants 186,
      // after 186 it wants 201, since 248 would never come.
      got[k] = std::atoi(Packets(c[k], acked[k] + 62 < 201 ? acked[k] + 62 : 201).c_str());
      moved = moved || got[k] > before;
      // The empty packet is left out of the count to acknowledge, so the last acknowledgement is
      // for 200 - 186 = 14 packets.
      int full = got[k] < 200 ? got[k] : 200;
      if (full > acked[k]) {
        EXPECT_EQ(control.Ask("send %s 50 chunkCount=%d chunkSize=1024 speedClass=1", c[k].c_str(), full - acked[k]),
                  "ok");
      }
      acked[k] = full;
    }
  }
  for (int k = 0; k < 2; ++k) {
    std::string stat = control.Ask("sinkstat %s", c[k].c_str());
    EXPECT_EQ(Field(stat, "packets"), "201") << who[k] << ": " << stat;
    EXPECT_EQ(Field(stat, "bytes"), std::to_string(size)) << who[k] << ": " << stat;
    EXPECT_EQ(Field(stat, "bad"), "0") << who[k] << ": " << stat;
    EXPECT_EQ(control.Ask("send %s 51", c[k].c_str()), "ok");
    EXPECT_EQ(Field(control.Ask("expect %s 163", c[k].c_str()), "kind"), "163") << who[k];
  }
  // Looked at only after both have their 163, so neither upload can hide a fault of the other by
  // ending later.
  for (int k = 0; k < 2; ++k) {
    int u = RecordOf(who[k]);
    ASSERT_GE(u, 0) << who[k];
    EXPECT_EQ(records.uploads[u].state, US_COMPLETE) << who[k];
    EXPECT_EQ(records.uploads[u].sent, size) << who[k];
  }
}

TEST_F(Server, APurgedRecordClosesTheConnectionThatKeptIt) {
  // The requester finishes, asks to close, and keeps its connection open.
  std::string c = Connect();
  EXPECT_EQ(control.Ask("sink %s", c.c_str()), "ok");
  EXPECT_EQ(Request(c, "ivy", "two.bin", 1, 2048, 0), "ok");
  // Two full packets and the empty one that ends a file of exactly 2048 bytes.
  EXPECT_EQ(Packets(c, 3), "3");
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=2 chunkSize=1024 speedClass=1", c.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 51", c.c_str()), "ok");
  EXPECT_EQ(Field(control.Ask("expect %s 163", c.c_str()), "kind"), "163");
  int u = RecordOf("ivy");
  ASSERT_GE(u, 0);
  ASSERT_EQ(records.uploads[u].state, US_COMPLETE);
  // The upload is complete but the requester still holds its connection. This is the state in
  // which a purge could leave a connection pointing to a free record.
  EXPECT_EQ(control.Ask("state %s", c.c_str()), "ok open=1 closed=0");

  // The list is purged: the record goes, and its connection with it.
  PurgeFinishedUploads();
  ASSERT_EQ(records.uploads[u].state, US_FREE);
  // The connection closes in a later pass, not inside the purge.
  Settle();
  EXPECT_EQ(control.Ask("state %s wait=200", c.c_str()), "ok open=0 closed=1");

  // Another user's upload takes the index; what the old connection sends cannot stop it.
  std::string d = Connect();
  EXPECT_EQ(control.Ask("sink %s", d.c_str()), "ok");
  EXPECT_EQ(Request(d, "jay", "big.bin", 1, 200 * 1024, 0), "ok");
  EXPECT_EQ(Packets(d, 62), "62");
  // The rest of the test depends on this: only if the new upload has the old index could a
  // leftover link from the first connection reach it.
  ASSERT_EQ(RecordOf("jay"), u);
  // A chunk size above 1024 is not a valid acknowledgement and would disturb an upload it was
  // applied to. The result is ignored because this connection is already closed.
  control.Ask("send %s 50 chunkCount=1 chunkSize=2000 speedClass=1", c.c_str());
  Settle();
  EXPECT_EQ(records.uploads[u].stopState, STOP_NONE);
  EXPECT_EQ(control.Ask("send %s 50 chunkCount=62 chunkSize=1024 speedClass=1", d.c_str()), "ok");
  EXPECT_EQ(Packets(d, 124), "124");
  EXPECT_EQ(Field(control.Ask("next %s timeout=300", d.c_str()), "kind"), "") << "no refusal";
  EXPECT_EQ(records.uploads[u].sent, 62u * 1024);
}

TEST_F(Server, ASecondRequestOnOneConnectionEndsTheFirstUpload) {
  // Raised so that neither the second request nor the later connection can be refused because of
  // the limit.
  settings.uploadLimit = 5;
  std::string c = Connect();
  EXPECT_EQ(Request(c, "kim", "big.bin", 1, 200 * 1024, 0), "ok");
  EXPECT_EQ(control.Ask("expect %s 162", c.c_str()).substr(0, 2), "ok");
  int first = RecordOf("kim");
  ASSERT_GE(first, 0);
  EXPECT_EQ(Request(c, "lee", "odd.bin", 1, 3 * 1024 + 500, 0), "ok");
  Settle();
  int second = RecordOf("lee");
  ASSERT_GE(second, 0);
  EXPECT_EQ(records.uploads[first].state, US_DISCONNECTED);
  // No acknowledgement has been sent yet, so the new upload is still connecting. The two counts
  // below must show one upload, not two, or the abandoned one would go on using up the limit.
  EXPECT_EQ(records.uploads[second].state, US_CONNECTING);
  EXPECT_EQ(CountUploadsInProgress(), 1);
  EXPECT_EQ(peerNetwork.uploadsOpen, 1u);

  // The first requester is not taken for busy: another connection serves it the same
  // file (the first connection let go of it).
  std::string d = Connect();
  EXPECT_EQ(control.Ask("sink %s", d.c_str()), "ok");
  EXPECT_EQ(Request(d, "kim", "big.bin", 1, 200 * 1024, 0), "ok");
  EXPECT_EQ(Packets(d, 62), "62");
  // A repeated request for the same file takes up the requester's old record again instead of
  // adding another.
  EXPECT_EQ(RecordOf("kim"), first);
  EXPECT_EQ(records.uploads[first].state, US_CONNECTING);
  EXPECT_EQ(peerNetwork.uploadsOpen, 2u);
}

// A requester that stops reading: its acknowledgements keep coming until the
// server's own send buffer is full. The connection's slot, -1 on failure.
int Server::FillSendBuffer(const std::string& r, const char* requester) {
  EXPECT_EQ(control.Ask("connect %s %u rcvbuf=4096", r.c_str(), peerNetwork.listenPort), "ok opened=1");
  EXPECT_EQ(control.Ask("sink %s", r.c_str()), "ok");
  EXPECT_EQ(control.Ask("pause %s", r.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 49 requesterId=%s ownerId=pindo fileName=huge.bin itemIndex=%d speedClass=1 "
                        "fileSize=%d resumeOffset=0",
                        r.c_str(), requester, ItemOf("huge.bin"), 1000 * 1024),
            "ok");
  // The result is not needed, because the next line looks for the record again and ends in -1 if
  // it never came.
  PumpUntil([&] { return Server::RecordOf(requester) >= 0; }, 3000);
  int slot = Server::RecordOf(requester) >= 0 ? Server::SlotOf(Server::RecordOf(requester)) : -1;
  if (slot < 0) return -1;
  // At most 15 rounds: with the first window that is 16 * 62 = 992 packets, still below the 1000
  // of huge.bin, so the upload cannot run out of data first.
  for (int i = 0; i < 15 && InboundSendRoom(slot) >= 1500; ++i) {
    EXPECT_EQ(control.Ask("send %s 50 chunkCount=62 chunkSize=1024 speedClass=1", r.c_str()), "ok");
    Server::Settle(150);
  }
  // The loop may also have ended by its count, so the room is checked once more.
  return InboundSendRoom(slot) < 1500 ? slot : -1;
}

TEST_F(Server, RepliesWaitWhileTheSendBufferIsFull) {
  std::string r = Unique("full");
  ASSERT_GE(FillSendBuffer(r, "max"), 0) << "the send buffer did not fill";

  // A search, the statistics and the close request: each waits for room, none is lost.
  EXPECT_EQ(control.Ask("send %s 48 startIndex=0 searchWord=song", r.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 52", r.c_str()), "ok");
  EXPECT_EQ(control.Ask("send %s 51", r.c_str()), "ok");
  Settle();
  EXPECT_EQ(control.Ask("resume %s", r.c_str()), "ok");
  // The backlog of data packets comes out before this reply, hence the longer timeout. The replies
  // are then expected in the order in which the requests were sent.
  std::string hits = control.Ask("expect %s 160 timeout=10000", r.c_str());
  EXPECT_EQ(Field(hits, "hitCount"), "10") << hits;
  EXPECT_EQ(Field(control.Ask("expect %s 164", r.c_str()), "fileCount"), "17");
  EXPECT_EQ(Field(control.Ask("expect %s 163", r.c_str()), "kind"), "163");
  EXPECT_EQ(Field(control.Ask("sinkstat %s", r.c_str()), "bad"), "0");
}

TEST_F(Server, AWaitingRequestDoesNotKeepAStuckConnection) {
  std::string r = Unique("stuck");
  int slot = FillSendBuffer(r, "nat");
  ASSERT_GE(slot, 0) << "the send buffer did not fill";
  EXPECT_EQ(control.Ask("send %s 48 startIndex=0 searchWord=song", r.c_str()), "ok");
  Settle();
  // Shows that the waiting search alone did not close the connection, so the close below is due to
  // the clock jump.
  ASSERT_EQ(GetInboundState(slot), IN_UPLOADING);
  // Unlike in the payment test the slot is not refreshed: the unanswered request must not count as
  // activity that keeps the connection alive.
  Advance(INBOUND_IDLE_MS);
  EXPECT_TRUE(PumpUntil([&] { return GetInboundState(slot) == NONE_INDEX; }, 3000));
  // The record outlives its connection, so it can still be found by the requester's name.
  EXPECT_EQ(records.uploads[RecordOf("nat")].state, US_DISCONNECTED);
}

std::vector<bool> boxShownInDispatch;
// Notes only the warning that too many files are being transferred, and answers at once so that no
// real box stops the run.
int RecordBoxPlace(void*, const char*, const char* text, unsigned) {
  if (std::string(text) == "전송중인 파일이 너무 많습니다.") boxShownInDispatch.push_back(inDispatch);
  return ANSWER_OK;
}

TEST_F(Server, AFullUploadTableWarnsOnceFromTheMessageLoop) {
  for (u32 i = 0; i < MAX_UPLOADS; ++i) {
    UploadRecord& r = records.uploads[i];
    // Records that were free are added to the count, so it agrees with the states once the table
    // is full. They have no slot, so no connection is tied to these made-up uploads.
    if (r.state == US_FREE) ++records.uploadCount;
    r.state = US_TRANSFERRING;
    r.inboundSlot = NONE_INDEX;
    std::snprintf(r.downloaderId, sizeof r.downloaderId, "u%u", i);
  }
  settings.uploadLimit = 10;
  MessageBoxHook saved = messageBoxHook;
  messageBoxHook = RecordBoxPlace;
  boxShownInDispatch.clear();
  std::string a = Connect(), b = Connect();
  EXPECT_EQ(Request(a, "ned", "two.bin", 1, 2048, 0), "ok");
  EXPECT_EQ(Request(b, "ola", "odd.bin", 1, 3 * 1024 + 500, 0), "ok");
  // A full table gives no refusal packet, unlike the upload limit, which answers with 161; silence
  // on both connections tells the two cases apart.
  EXPECT_EQ(control.Ask("expect %s 161 timeout=300", a.c_str()), "err timeout");
  EXPECT_EQ(control.Ask("expect %s 161 timeout=300", b.c_str()), "err timeout");
  Settle();
  // Restored before the ASSERT, which would leave the test and keep the hook installed for later
  // ones.
  messageBoxHook = saved;
  // Two requests met the full table, but only one box may appear, and it must not open inside the
  // timer's pass, where its own message loop would hold up the dispatch.
  ASSERT_EQ(boxShownInDispatch.size(), 1u);
  EXPECT_FALSE(boxShownInDispatch[0]);
  EXPECT_EQ(control.Ask("state %s", a.c_str()), "ok open=1 closed=0");
}

// The central link, logged in to the central double.
std::string ReadLog() {
  const char* path = std::getenv("PINDO_CENTRAL_LOG");
  if (!path) return "";
  // Wine maps drive Z: to the root of the host's file system, so a Unix path works after it. If
  // the variable is unset or the file cannot be opened, the text is empty.
  std::ifstream f(std::string("Z:") + path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Takes central packets until one of `kind` arrives; its bytes, or empty.
std::string TakeCentral(u16 kind, DWORD ms = 15000) {
  std::string got;
  PumpUntil(
      [&] {
        // Drops packets of other kinds on the way, so a test must take them in the order in which
        // they arrive. Packets after the match stay for the next call. The bytes are copied before
        // the packet is consumed, because the pointer leads into the link's buffer.
        while (const u8* p = PeekCentralPacket()) {
          bool match = PacketKind(p) == kind;
          if (match) got.assign(reinterpret_cast<const char*>(p), PacketLength(p));
          ConsumeCentralPacket();
          if (match) return true;
        }
        return false;
      },
      ms);
  return got;
}

TEST_F(Server, ReachabilityRoundTripServerInfoAndASearchDuringARescan) {
  const char* port = std::getenv("PINDO_CENTRAL_PORT");
  ASSERT_NE(port, nullptr);
  CopyText(loginTarget.loginId, "pindo");
  CopyText(loginTarget.loginPassword, "secret");
  ASSERT_EQ(CreateCentralSocket(), 1);
  SetCentralAddress("127.0.0.1", static_cast<u16>(std::atoi(port)));
  ASSERT_EQ(ResolveCentralAddress(), 1);
  ASSERT_EQ(ConnectCentralSocket(window, SOCKET_MESSAGE), 1);
  // The connect finishes through SOCKET_MESSAGE, so the login step has to wait for this pump to
  // deliver it.
  ASSERT_TRUE(PumpUntil([] { return centralLink.connected == 1; }, 5000));
  RunLoginSequenceStep();
  ASSERT_FALSE(TakeCentral(PK_LOGIN_ACCEPTED).empty());

  // Kind 192: the double connects to the listening port and sends 208; the server,
  // not serving yet, echoes the token as 193; the double answers 130 with 0.
  peerNetwork.notServing = 1;
  // A packet that is only a header: the call gives its 6 bytes and the kind is filled in here, low
  // byte first. It stays queued until the flush.
  u8* p = AppendCentralPacket(6);
  ASSERT_NE(p, nullptr);
  p[4] = 192;
  p[5] = 0;
  FlushCentralSend();
  std::string result = TakeCentral(PK_SERVER_MODE_RESULT);
  // Header and a two-byte result; byte 6 is its low byte.
  ASSERT_EQ(result.size(), 8u);
  EXPECT_EQ(result[6], 0);
  EXPECT_NE(ReadLog().find("\"event\": \"reachability\""), std::string::npos);
  peerNetwork.notServing = 0;

  // A rescan while a browsing peer asks: the request waits, the connection is served
  // meanwhile, and the answer follows the scan.
  std::string c = Connect();
  int before = scanEnded;
  // Started directly instead of through ScanShare, which would wait for the end, so that the
  // search below can arrive while the scan runs.
  ASSERT_NE(StartShareScan(shareRoot.c_str(), "", ""), nullptr);
  ShowShareScanDialogLater(OnScanEnd);
  EXPECT_EQ(control.Ask("send %s 48 startIndex=0 searchWord=song", c.c_str()), "ok");
  std::string r = control.Ask("expect %s 160", c.c_str());
  EXPECT_EQ(Field(r, "hitCount"), "10") << r;
  // The index must be complete before its file count is sent and compared.
  ASSERT_TRUE(PumpUntil([&] { return scanEnded == before + 1; }, 20000));

  // Kind 194 with the file count and size.
  SendServerModeInfo();
  ASSERT_TRUE(PumpUntil([] { return ReadLog().find("\"name\": \"server-info\"") != std::string::npos; }, 5000));
  std::string log = ReadLog();
  size_t at = log.find("\"name\": \"server-info\"");
  std::string files = "\"files\": " + std::to_string(shareIndex.fileCount);
  // Not a fixed 17, because the test of the refusals deletes gone.bin and the rescan then finds
  // 16. The log is compared with the index itself.
  EXPECT_GE(shareIndex.fileCount, 15u);
  EXPECT_NE(log.find(files, at), std::string::npos) << log.substr(at, 200);
  // The share holds only about 1.2 MB, yet the size is expected as 1 and not as 0.
  EXPECT_NE(log.find("\"gigabytes\": 1", at), std::string::npos) << log.substr(at, 200);
}

}  // namespace
