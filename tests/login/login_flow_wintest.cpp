// The login from the connection to the complete server list, through the state
// steps over a real socket, against the central double in its login scenarios
// (tests/login/run_wintests.py starts one per scenario and names its port and log).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_socket.h"
#include "client/engine/engine_globals.h"
#include "client/engine/peer_network.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tables.h"
#include "client/ui/main_window.h"
#include "client/engine/message_box.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_text.h"

namespace {

const UINT SOCKET_MESSAGE = WM_USER + 1;
Arena pool;

// The link's clock, ahead of the real one by `clockSkew` ms: a dialog or a box held
// open longer than the keep-alive period, without the test waiting two minutes.
std::atomic<u32> clockSkew{0};
u32 SkewedClock() { return GetTickCount() + clockSkew; }
u32 (*realClock)() = nullptr;

LRESULT CALLBACK FlowWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == SOCKET_MESSAGE) {
    OnCentralSocketMessage(wp, lp);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

std::string Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}
std::string Key(const char* scenario) {
  std::string k;
  for (const char* c = scenario; *c; ++c) k += *c == '-' ? '_' : static_cast<char>(std::toupper(*c));
  return k;
}
u16 PortOf(const char* scenario) { return static_cast<u16>(std::atoi(Env("PINDO_CENTRAL_PORT_" + Key(scenario)).c_str())); }

// The double's log: one JSON object a line.
std::vector<std::string> LogLines(const char* scenario) {
  std::ifstream f(Env("PINDO_CENTRAL_LOG_" + Key(scenario)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}
std::vector<std::string> Events(const std::vector<std::string>& lines, const std::string& event) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find("\"event\": \"" + event + "\"") != std::string::npos) out.push_back(l);
  return out;
}

// Runs the slow-tick steps (about every 100 ms) and the socket's messages until
// `done` or the time-out.
template <typename Done>
bool RunSteps(Done done, DWORD ms) {
  DWORD start = GetTickCount(), lastStep = 0;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (GetTickCount() - lastStep >= 100) {
      lastStep = GetTickCount();
      if (appState < APP_EXIT_REQUESTED) PumpCentralKeepAlive();
      // The steps of the login; online only the central side (no peer network here).
      if (appState == APP_LOGIN_DIALOG) RunLoginDialogStep();
      else if (appState == APP_CONNECT) RunConnectStep();
      else if (appState == APP_LOGIN_SEQUENCE) RunLoginSequenceStep();
      else if (appState == APP_ONLINE) DispatchCentralPackets();
    }
  }
  return true;
}

class LoginFlow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FlowWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PindoLoginFlowTest";
    RegisterClassA(&wc);
    mainWindow = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    moduleInstance = wc.hInstance;
    ASSERT_EQ(StartWinsock(), 1);
    realClock = centralLinkIo.now;
    centralLinkIo.now = SkewedClock;
    ASSERT_EQ(pool.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
    ASSERT_EQ(AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
    ASSERT_EQ(AllocSessionRecord(pool), 1);
    ASSERT_EQ(AllocTables(pool), 1);
    InitCentralPacketTemplates();
    ResetCentralSendClock();
  }
  static void TearDownTestSuite() {
    centralLinkIo.now = realClock;
    CloseCentralSocket();
    StopWinsock();
    session = nullptr;
    pool.Release();
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
  }
  void SetUp() override {
    SetDefaultSettings();
    engineGlobals.ownVersion = CLIENT_VERSION;
    engineGlobals.loggedIn = 0;
    partitionCount = 0;
    ClearServerRows();
    ClearSessionCounters();
    loginTarget = LoginTarget{};
    CopyText(loginTarget.loginId, "tester01");
    CopyText(loginTarget.loginPassword, "secret");
    CopyText(loginTarget.connectHost, "127.0.0.1");
  }
  // From the connect step on, as the login dialog's step leaves it.
  void StartLogin(const char* scenario) {
    ResetCentralLink();
    loginTarget.connectPort = PortOf(scenario);
    ASSERT_NE(loginTarget.connectPort, 0) << "run through tests/login/run_wintests.py";
    appState = APP_CONNECT;
  }
  TempDir dir;
  MessageCapture boxes;
};

// The generated list of the double: server n of 120, over three partitions.
void ExpectCatalogueRows(u32 count) {
  ASSERT_EQ(serverList.rowCount, count);
  for (u32 n = 0; n < count; ++n) {
    SCOPED_TRACE(n);
    const ServerRow& r = serverList.rows[n];
    char title[52], owner[14], openTime[12];
    std::snprintf(title, sizeof title, "server %03u", n);
    std::snprintf(owner, sizeof owner, "host%03u", n);
    std::snprintf(openTime, sizeof openTime, "%02u/%02u %02u:%02u", n % 12 + 1, n % 28 + 1, n % 24, n % 60);
    EXPECT_STREQ(r.title, title);
    EXPECT_STREQ(r.ownerId, owner);
    EXPECT_STREQ(r.openTime, openTime);
    EXPECT_EQ(+r.flag, n % 2);
    EXPECT_EQ(+r.category, n % 7);
    EXPECT_EQ(+r.fileCount, 10 + n);
    EXPECT_EQ(+r.totalSizeGb, 1000 + n);
  }
  for (u32 c = 0; c < SERVER_CATEGORY_COUNT; ++c) EXPECT_EQ(serverList.categoryCounts[c], (count + 6 - c) / 7);
}

void ExpectSoundPaging(const std::vector<std::string>& log) {
  std::vector<std::string> requests = Events(log, "server-list-request");
  EXPECT_EQ(requests.size(), 3u);  // 120 servers over three partitions: 40 each
  for (const std::string& r : requests) EXPECT_NE(r.find("\"ok\": true"), std::string::npos) << r;
  EXPECT_EQ(Events(log, "server-list-complete").size(), 1u);
}

}  // namespace

TEST_F(LoginFlow, AcceptedLoginFillsTheSessionAndTheServerList) {
  StartLogin("paged");
  ASSERT_TRUE(RunSteps([] { return serverList.rowCount == 120 && appState == APP_ONLINE; }, 20000))
      << "state " << appState << ", rows " << serverList.rowCount;
  RunSteps([] { return false; }, 500);  // nothing more is asked for
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_STREQ(session->ownId, "tester01");
  EXPECT_EQ(session->balance, 123456u);
  EXPECT_EQ(partitionCount, 3u);
  EXPECT_EQ(engineGlobals.loggedIn, 1u);
  EXPECT_EQ(loginTarget.serverAnswered, 1u);
  ExpectCatalogueRows(120);

  std::vector<std::string> log = LogLines("paged");
  std::vector<std::string> logins = Events(log, "login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_NE(logins[0].find("\"ok\": true"), std::string::npos) << logins[0];
  EXPECT_NE(logins[0].find("\"password_ok\": true"), std::string::npos) << logins[0];
  EXPECT_NE(logins[0].find("\"version\": 1014"), std::string::npos) << logins[0];
  EXPECT_NE(logins[0].find("\"listen_port\": " + std::to_string(peerNetwork.listenPort)), std::string::npos)
      << logins[0];
  ExpectSoundPaging(log);
}

TEST_F(LoginFlow, RedirectLogsInAgainAtTheSecondServer) {
  StartLogin("redirect");
  ASSERT_TRUE(RunSteps([] { return serverList.rowCount == 120 && appState == APP_ONLINE; }, 20000))
      << "state " << appState << ", rows " << serverList.rowCount;
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(loginTarget.connectPort, std::atoi(Env("PINDO_CENTRAL_SECOND_REDIRECT").c_str()));
  EXPECT_EQ(session->balance, 123456u);
  ExpectCatalogueRows(120);
  // The second server checks the whole login stream from its first byte: the
  // scrambling has restarted for the new connection.
  std::vector<std::string> logins = Events(LogLines("redirect"), "login");
  ASSERT_EQ(logins.size(), 2u);
  for (const std::string& l : logins) EXPECT_NE(l.find("\"ok\": true"), std::string::npos) << l;
  EXPECT_NE(logins[1].find("\"listener\": \"second\""), std::string::npos) << logins[1];
  ExpectSoundPaging(LogLines("redirect"));
}

TEST_F(LoginFlow, RefusedLogins) {
  struct Case {
    const char* scenario;
    const char* text;
    u32 state;
  };
  const Case cases[] = {
      {"reject-6", "정지 당한 유저 입니다.", APP_LOGIN_DIALOG},
      {"reject-7", "버전이 다릅니다.\r\n\r\n프로그램을 종료하시고 재설치 하세요", APP_EXIT_REQUESTED},
      {"full", "사용자가 너무 많아 접속 하실 수 없습니다.", APP_LOGIN_DIALOG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    SetUp();
    boxes.boxes.clear();
    StartLogin(c.scenario);
    ASSERT_TRUE(RunSteps([&] { return !boxes.boxes.empty(); }, 15000)) << "state " << appState;
    EXPECT_EQ(boxes.boxes[0].caption, "경고");
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(appState, c.state);
    EXPECT_EQ(engineGlobals.loggedIn, 0u);
    CloseCentralSocket();
  }
}

namespace {

// The user in the login dialog: it stays open longer than the keep-alive period, then
// the right password is typed and "로그인" pressed.
void LogInFromTheDialogAfterALongWhile() {
  HWND dialog = nullptr;
  for (int i = 0; i < 600 && !(dialog && IsWindowVisible(dialog)); ++i) {
    dialog = FindOwnWindow("#32770", "로그인");
    Sleep(25);
  }
  if (!dialog) return;
  Sleep(100);
  clockSkew += KEEPALIVE_MS + 5000;
  SetDlgItemTextA(dialog, 1003, "tester01");
  SetDlgItemTextA(dialog, 1004, "secret");
  PostMessageA(dialog, WM_COMMAND, 1007, 0);
}

}  // namespace

// A refused login, then the login dialog open longer than the keep-alive period, then
// a login: the old connection ended with the dialog, so nothing went out on it, and
// the central server reads the new login from its first byte.
TEST_F(LoginFlow, LoginAfterARefusalAndALongLoginDialogIsRead) {
  CopyText(loginTarget.serverHost, Env("PINDO_CENTRAL_HOST_RELOGIN").c_str());
  ASSERT_TRUE(loginTarget.serverHost[0]) << "run through tests/login/run_wintests.py";
  CopyText(loginTarget.connectHost, loginTarget.serverHost);
  loginTarget.connectPort = CENTRAL_PORT_DEFAULT;
  CopyText(loginTarget.loginPassword, "wrong");
  ResetCentralLink();
  appState = APP_CONNECT;
  std::thread user(LogInFromTheDialogAfterALongWhile);
  bool online = RunSteps([] { return engineGlobals.loggedIn == 1 && serverList.rowCount == 120; }, 40000);
  user.join();
  ASSERT_TRUE(online) << "state " << appState << ", rows " << serverList.rowCount;
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "아디나 비번이 틀렸습니다.");
  EXPECT_EQ(appState, APP_ONLINE);
  std::vector<std::string> logins = Events(LogLines("relogin"), "login");
  ASSERT_EQ(logins.size(), 2u);
  for (const std::string& l : logins) EXPECT_NE(l.find("\"ok\": true"), std::string::npos) << l;
  EXPECT_NE(logins[0].find("\"password_ok\": false"), std::string::npos) << logins[0];
  EXPECT_NE(logins[1].find("\"password_ok\": true"), std::string::npos) << logins[1];
  EXPECT_TRUE(Events(LogLines("relogin"), "framing-error").empty());
}

namespace {

// The notice's box: open until the redirect behind it has arrived, and longer than
// the keep-alive period.
std::vector<std::string> heldTexts;
int HoldNoticeOpen(void*, const char*, const char* text, unsigned) {
  heldTexts.push_back(text ? text : "");
  DWORD start = GetTickCount();
  for (;;) {
    const u8* b = centralLink.recvBuffer;
    u32 head = centralLink.filled >= 6 ? PacketLength(b) : 0;
    if (head && centralLink.filled >= head + 6 && centralLink.filled >= head + PacketLength(b + head)) break;
    if (GetTickCount() - start > 5000) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  clockSkew += KEEPALIVE_MS + 5000;
  return ANSWER_OK;
}

}  // namespace

// A notice box held open longer than the keep-alive period with a redirect waiting
// behind it: the second server reads the login, and the client is online there.
TEST_F(LoginFlow, RedirectBehindALongNoticeLogsInAtTheSecondServer) {
  StartLogin("notice-redirect");
  heldTexts.clear();
  MessageBoxHook saved = messageBoxHook;
  messageBoxHook = HoldNoticeOpen;
  bool online = RunSteps([] { return engineGlobals.loggedIn == 1 && serverList.rowCount == 120; }, 30000);
  messageBoxHook = saved;
  ASSERT_TRUE(online) << "state " << appState << ", rows " << serverList.rowCount;
  EXPECT_EQ(heldTexts, std::vector<std::string>{"hold open"});
  EXPECT_EQ(loginTarget.connectPort, std::atoi(Env("PINDO_CENTRAL_SECOND_NOTICE_REDIRECT").c_str()));
  std::vector<std::string> log = LogLines("notice-redirect");
  std::vector<std::string> logins = Events(log, "login");
  ASSERT_EQ(logins.size(), 2u);
  for (const std::string& l : logins) EXPECT_NE(l.find("\"ok\": true"), std::string::npos) << l;
  EXPECT_NE(logins[1].find("\"listener\": \"second\""), std::string::npos) << logins[1];
  EXPECT_TRUE(Events(log, "framing-error").empty()) << "nothing scrambled anew went out on the old connection";
}
