// The central link over a real Winsock socket against the central-server double
// (tests/doubles/central.py), one double per mode; with_double.py starts them and
// names their ports in PINDO_CENTRAL_PORT_<MODE>.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_socket.h"
#include "client/engine/engine_globals.h"
#include "tests/support/message_capture.h"

namespace {

const UINT SOCKET_MESSAGE = WM_USER + 1;
HWND window = nullptr;
Arena pool;
u32 fakeClock = 0;
u32 FakeClock() { return fakeClock; }
u32 (*realClock)() = nullptr;

LRESULT CALLBACK TestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == SOCKET_MESSAGE) {
    OnCentralSocketMessage(wp, lp);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

u16 PortOf(const char* mode) {
  std::string name = "PINDO_CENTRAL_PORT_";
  for (const char* c = mode; *c; ++c) name += *c == '-' ? '_' : static_cast<char>(std::toupper(*c));
  const char* value = std::getenv(name.c_str());
  return value ? static_cast<u16>(std::atoi(value)) : 0;
}

// Runs the window's messages until `done` says so or `ms` have passed.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

struct Received {
  u16 kind;
  std::vector<u8> bytes;
};

// Takes packets as the dispatcher would, until one of `lastKind` (or PK_CLOSED) or the time-out.
std::vector<Received> Collect(u16 lastKind, DWORD ms = 8000) {
  std::vector<Received> got;
  PumpUntil(
      [&] {
        while (const u8* p = PeekCentralPacket()) {
          got.push_back({PacketKind(p), std::vector<u8>(p, p + PacketLength(p))});
          ConsumeCentralPacket();
          if (got.back().kind == lastKind || got.back().kind == PK_CLOSED) return true;
        }
        return false;
      },
      ms);
  return got;
}

std::vector<u16> Kinds(const std::vector<Received>& got) {
  std::vector<u16> kinds;
  for (const Received& r : got) kinds.push_back(r.kind);
  return kinds;
}

class CentralDouble : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TestWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PindoCentralTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_EQ(StartWinsock(), 1);
    realClock = centralLinkIo.now;
    ASSERT_EQ(pool.Reserve(CENTRAL_BUFFER_SIZE * 2 + 64), 1);
    ASSERT_EQ(AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
    ASSERT_EQ(AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
    InitCentralPacketTemplates();
  }
  static void TearDownTestSuite() {
    StopWinsock();
    pool.Release();
    DestroyWindow(window);
  }
  void SetUp() override {
    ResetCentralLink();
    ResetCentralSendClock();
    centralLink.closed = 0;
    engineGlobals.ownVersion = CLIENT_VERSION;
    CopyText(loginTarget.loginId, "tester01");
    CopyText(loginTarget.loginPassword, "secret");
  }
  void TearDown() override {
    centralLinkIo.now = realClock;
    CloseCentralSocket();
    PumpUntil([] { return false; }, 50);  // drop what the old socket still posted
  }

  // Socket, address and the non-blocking connect, as the connect step makes them.
  int Connect(const char* mode) {
    u16 port = PortOf(mode);
    EXPECT_NE(port, 0) << "no double for " << mode << " (run through with_double.py)";
    if (!CreateCentralSocket()) return 0;
    SetCentralAddress("127.0.0.1", port);
    if (!ResolveCentralAddress()) return 0;
    return ConnectCentralSocket(window, SOCKET_MESSAGE);
  }
  // Connects and sends the login stream of the login-sequence step once connected.
  void ConnectAndLogIn(const char* mode) {
    ASSERT_EQ(Connect(mode), 1);
    ASSERT_TRUE(PumpUntil([] { return centralLink.connected == 1; }, 5000));
    RunLoginSequenceStep();
  }
  MessageCapture boxes;
};

TEST_F(CentralDouble, LoginStreamIsAcceptedAndRequestsAreAnswered) {
  ConnectAndLogIn("serve");
  std::vector<Received> got = Collect(PK_LOGIN_ACCEPTED);
  ASSERT_EQ(Kinds(got), std::vector<u16>{PK_LOGIN_ACCEPTED});
  LoginAccepted accepted;
  ASSERT_EQ(ReadLoginAccepted(got[0].bytes.data(), &accepted), 1);
  // The double read id and password from the login packet (it refuses any other).
  EXPECT_STREQ(accepted.ownId, "tester01");
  EXPECT_EQ(accepted.balance, 1000u);

  // A request built by the client, parsed and answered by the double.
  u8* p = AppendCentralPacket(PK_SERVER_LIST_REQUEST_SIZE);
  ASSERT_NE(p, nullptr);
  FillServerListRequest(p, 0, 0);
  EXPECT_EQ(FlushCentralSend(), 1);
  got = Collect(PK_SERVER_LIST_PAGE);
  ASSERT_EQ(Kinds(got), std::vector<u16>{PK_SERVER_LIST_PAGE});
  PacketPage page;
  ASSERT_EQ(ReadServerListPage(got[0].bytes.data(), &page), 1);
  EXPECT_EQ(page.count, 0);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralDouble, OneByteSegmentsAndMergedSegmentsGiveWholePackets) {
  struct Case {
    const char* mode;
    int balances;
    const char* notice;
  };
  const Case cases[] = {{"bytewise", 1, "one byte at a time"}, {"merged", 40, "merged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ConnectAndLogIn(c.mode);
    std::vector<Received> got = Collect(PK_NOTICE, 15000);
    std::vector<u16> expected = {PK_LOGIN_ACCEPTED};
    for (int i = 0; i < c.balances; ++i) expected.push_back(PK_BALANCE);
    expected.push_back(PK_NOTICE);
    ASSERT_EQ(Kinds(got), expected);
    Notice n;
    ASSERT_EQ(ReadNotice(got.back().bytes.data(), &n), 1);
    EXPECT_EQ(std::string(n.text, n.textLength), c.notice);
    CloseCentralSocket();
    PumpUntil([] { return false; }, 50);
    ResetCentralLink();
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralDouble, BrokenFramingGivesClosedAtOnce) {
  for (const char* mode : {"bad-magic", "short-length"}) {
    SCOPED_TRACE(mode);
    ConnectAndLogIn(mode);
    std::vector<Received> got = Collect(0xFFFF);
    EXPECT_EQ(Kinds(got), (std::vector<u16>{PK_LOGIN_ACCEPTED, PK_CLOSED}));
    EXPECT_EQ(centralLink.connected, 1u);  // the socket itself is still up
    CloseCentralSocket();
    PumpUntil([] { return false; }, 50);
    ResetCentralLink();
    centralLink.closed = 0;
  }
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralDouble, GracefulCloseHandsOutWhatArrivedThenClosedOnce) {
  ConnectAndLogIn("send-close");
  std::vector<Received> got = Collect(0xFFFF);
  ASSERT_EQ(Kinds(got), (std::vector<u16>{PK_LOGIN_ACCEPTED, PK_BALANCE, PK_CLOSED}));
  u64 balance = 0;
  ASSERT_EQ(ReadBalance(got[1].bytes.data(), &balance), 1);
  EXPECT_EQ(balance, 77u);
  EXPECT_EQ(centralLink.connected, 0u);
  EXPECT_EQ(PeekCentralPacket(), nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralDouble, HalfPacketBeforeCloseIsDropped) {
  ConnectAndLogIn("half-close");
  std::vector<Received> got = Collect(0xFFFF);
  ASSERT_EQ(Kinds(got), (std::vector<u16>{PK_BALANCE, PK_CLOSED}));
  EXPECT_EQ(PeekCentralPacket(), nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

// A reset by the server shows nothing; the link is lost and PK_CLOSED follows.
TEST_F(CentralDouble, ResetShowsNothingAndLosesTheLink) {
  ASSERT_EQ(Connect("reset"), 1);
  ASSERT_TRUE(PumpUntil([] { return centralLink.closed == 1; }, 5000));
  RunLoginSequenceStep();  // sends nothing once the link is down
  std::vector<Received> got = Collect(0xFFFF);
  EXPECT_EQ(Kinds(got), std::vector<u16>{PK_CLOSED});
  EXPECT_TRUE(boxes.boxes.empty());
}

// Nobody listens: the connect starts, its event carries the refusal and still marks
// the link connected; the first send of the login stream then fails and loses the
// link, silently.
TEST_F(CentralDouble, NoListenerIsFoundByTheFirstSend) {
  ASSERT_EQ(Connect("no-listener"), 1);
  ASSERT_TRUE(PumpUntil([] { return centralLink.connected == 1; }, 8000));
  EXPECT_EQ(centralLink.closed, 0u);
  RunLoginSequenceStep();
  EXPECT_EQ(centralLink.connected, 0u);
  EXPECT_EQ(centralLink.closed, 1u);
  std::vector<Received> got = Collect(0xFFFF);
  EXPECT_EQ(Kinds(got), std::vector<u16>{PK_CLOSED});
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralDouble, KeepAliveAfter120000MsOfSilence) {
  centralLinkIo.now = FakeClock;
  fakeClock = 50000;
  ResetCentralSendClock();
  ConnectAndLogIn("keepalive");
  ASSERT_EQ(Kinds(Collect(PK_LOGIN_ACCEPTED)), std::vector<u16>{PK_LOGIN_ACCEPTED});
  u32 last = centralLink.lastSendTime;
  fakeClock = last + KEEPALIVE_MS - 1;
  PumpCentralKeepAlive();
  EXPECT_EQ(centralLink.lastSendTime, last);
  fakeClock = last + KEEPALIVE_MS;
  PumpCentralKeepAlive();
  EXPECT_EQ(centralLink.lastSendTime, fakeClock);
  std::vector<Received> got = Collect(PK_BALANCE);
  ASSERT_EQ(Kinds(got), std::vector<u16>{PK_BALANCE});  // the double's answer to the keep-alive
  u64 balance = 0;
  ASSERT_EQ(ReadBalance(got[0].bytes.data(), &balance), 1);
  EXPECT_EQ(balance, 120000u);
  EXPECT_TRUE(boxes.boxes.empty());
}

// Events the old socket posted before it was replaced (a redirect, a new login) do
// not reach the new link.
TEST_F(CentralDouble, EventsOfAReplacedSocketAreDropped) {
  ASSERT_EQ(Connect("reset"), 1);
  Sleep(300);  // its connect and close events wait in the queue
  ResetCentralLink();
  ConnectAndLogIn("serve");
  std::vector<Received> got = Collect(PK_LOGIN_ACCEPTED);
  EXPECT_EQ(Kinds(got), std::vector<u16>{PK_LOGIN_ACCEPTED});
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralDouble, SilentServerLeavesTheLinkUp) {
  ConnectAndLogIn("silence");
  EXPECT_TRUE(Collect(0xFFFF, 500).empty());
  EXPECT_EQ(centralLink.connected, 1u);
  EXPECT_EQ(centralLink.closed, 0u);
}

// A receive error other than a reset or an abort shows its text once, and loses the link.
TEST_F(CentralDouble, ReceiveErrorShowsItsTextOnce) {
  ASSERT_EQ(CreateCentralSocket(), 1);  // never connected: a read finds WSAENOTCONN
  centralLink.connected = 1;
  OnCentralSocketRead();
  OnCentralSocketRead();  // the link is down now: no second read, no second message
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "경고");
  EXPECT_EQ(boxes.boxes[0].text, "not connected");
  EXPECT_EQ(centralLink.connected, 0u);
  EXPECT_EQ(centralLink.closed, 1u);
  EXPECT_EQ(Kinds(Collect(0xFFFF, 100)), std::vector<u16>{PK_CLOSED});
}

TEST_F(CentralDouble, HostWithoutThreeDotsIsRefused) {
  ASSERT_EQ(CreateCentralSocket(), 1);
  SetCentralAddress("127.0.1", 9900);
  EXPECT_EQ(ResolveCentralAddress(), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "연결 에러!!");
  EXPECT_EQ(boxes.boxes[0].text, "The remote address is not a valid address (such as ADDR_ANY).");
}

}  // namespace
