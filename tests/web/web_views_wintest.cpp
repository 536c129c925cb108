// The two web views hosting the browser control under Wine, against an https portal
// on localhost (the driver starts it and logs what it receives), with the stand-in
// document object that lets pages complete. The fallback cases run in a second
// process in which the control cannot be created.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/engine_globals.h"
#include "client/engine/peer_network.h"
#include "client/engine/portal.h"
#include "client/engine/central_socket.h"
#include "client/engine/records.h"
#include "client/engine/session.h"
#include "client/engine/tables.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/main_window.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_ctrl.h"

namespace {

const char LOGIN_PAGE[] = "/Pindo_LoginSQL.asp";
const char FORM_TYPE[] = "application/x-www-form-urlencoded";
const DWORD PAGE_WAIT_MS = 15000;
// How long to keep watching for something that must not come.
const DWORD QUIET_MS = 1500;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One request as the portal logged it.
struct Request {
  std::string method, path, contentType, headerNames, body;
};

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<Request> PortalLog() {
  std::vector<Request> out;
  std::ifstream in(Env("PINDO_WEB_LOG"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t')) f.push_back(field);
    while (f.size() < 5) f.push_back("");
    out.push_back({f[0], f[1], f[2], f[3], FromHex(f[4])});
  }
  return out;
}

// Requests logged since `from`, the log's size at some earlier point.
std::vector<Request> Since(size_t from) {
  std::vector<Request> all = PortalLog();
  return std::vector<Request>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

size_t Count(const std::vector<Request>& log, const char* method, const std::string& path) {
  size_t n = 0;
  for (const Request& r : log)
    if (r.method == method && r.path == path) ++n;
  return n;
}

// Runs the message loop until `done` or the time is up; the result of `done`.
bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (done && done()) return true;
    if (GetTickCount() - start >= ms) return done ? done() : true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void Pump(DWORD ms) { PumpUntil(nullptr, ms); }

// The portal holds every answer while the flag file exists.
void SetPortalSilent(bool silent) {
  std::string path = Env("PINDO_WEB_SILENT");
  if (silent) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
  } else {
    DeleteFileA(path.c_str());
  }
}

// The portal's certificate in the prefix's Root store, so that https to it opens no
// security warning.
void TrustPortalCertificate() {
  std::ifstream in(Env("PINDO_WEB_CERT"), std::ios::binary);
  std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(der.empty()) << "no certificate at " << Env("PINDO_WEB_CERT");
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
  ASSERT_TRUE(root);
  EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                               nullptr));
  CertCloseStore(root, 0);
}

// A view that also keeps the addresses of its completed documents.
class RecordingView : public CWebCtrl {
 public:
  void OnDocumentComplete(LPCSTR url) override {
    completed.push_back(url);
    CWebCtrl::OnDocumentComplete(url);
  }
  std::vector<std::string> completed;
};

Arena arena;

class Environment : public testing::Environment {
 public:
  void SetUp() override {
    moduleInstance = GetModuleHandleA(nullptr);
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    TrustPortalCertificate();
    ASSERT_EQ(StartWinsock(), 1);
    ASSERT_EQ(arena.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(arena), 1);
    ASSERT_EQ(StartPeerNetwork(arena), 1);
    ASSERT_EQ(AllocTables(arena), 1);
  }
  void TearDown() override {
    StopPeerNetwork();
    FreeTables(0);
    arena.Release();
    StopWinsock();
    OleUninitialize();
  }
};
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

// A main window with a stand-in tab control, the banner view on the window and the
// portal view on the tab control, made as the program makes them.
class WebViews : public testing::Test {
 protected:
  void SetUp() override {
    SetPortalSilent(false);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = moduleInstance;
    wc.lpszClassName = "WebTestMain";
    RegisterClassA(&wc);  // fails harmlessly once registered
    mainWindow = CreateWindowA("WebTestMain", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 810, 600, nullptr,
                               nullptr, moduleInstance, nullptr);
    ASSERT_TRUE(mainWindow);
    tabControl = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 36, 800, 500, mainWindow, nullptr,
                               moduleInstance, nullptr);
    banner = new RecordingView;
    portal = new RecordingView;
    RECT start = {10, 10, 10, 10};
    ASSERT_TRUE(banner->Create(nullptr, "WebControl", WS_CHILD | WS_VISIBLE, start, CWnd::FromHandle(mainWindow), 0));
    ASSERT_TRUE(portal->Create(nullptr, "WebControl", WS_CHILD | WS_VISIBLE | WS_BORDER, start,
                               CWnd::FromHandle(tabControl), 0));
    banner->MoveWindow(508, 479, 300, 60);
    portal->MoveWindow(4, 52, 792, 444);
    bannerView = banner;
    portalView = portal;
    CopyText(loginTarget.loginId, "tester01");
    CopyText(loginTarget.loginPassword, "a&b+c d");
    webLoginFlag = 0;
    engineGlobals.loggedIn = 0;
    appState = APP_ONLINE;
    logStart = PortalLog().size();
  }

  void TearDown() override {
    SetPortalSilent(false);
    delete portal;
    delete banner;
    portalView = bannerView = nullptr;
    DestroyWindow(mainWindow);
    mainWindow = tabControl = nullptr;
    webLoginFlag = 0;
    appState = APP_LOGIN_DIALOG;
    Pump(100);
  }

  std::vector<Request> Log() const { return Since(logStart); }
  bool Requested(const char* method, const std::string& path) const { return Count(Log(), method, path) > 0; }
  bool WaitFor(const char* method, const std::string& path) {
    return PumpUntil([&] { return Requested(method, path); }, PAGE_WAIT_MS);
  }
  // The login's pages, and the form posted once the portal's root has completed.
  void LogInAndWaitForThePost() {
    StartWebViewsAfterLogin();
    ASSERT_TRUE(WaitFor("POST", LOGIN_PAGE)) << "no web login posted";
    ASSERT_TRUE(PumpUntil(
        [&] { return !portal->completed.empty() && portal->completed.back().find(LOGIN_PAGE) != std::string::npos; },
        PAGE_WAIT_MS))
        << "the login page did not complete";
  }

  RecordingView* banner = nullptr;
  RecordingView* portal = nullptr;
  size_t logStart = 0;
};

TEST_F(WebViews, LoginOpensBothPagesAndPostsTheFormOnceWithItsValuesEncoded) {
  ASSERT_TRUE(banner->HasBrowser() && portal->HasBrowser()) << "the browser control could not be created";
  LogInAndWaitForThePost();
  ASSERT_TRUE(WaitFor("GET", "/pindo/clientbanner.asp"));
  EXPECT_TRUE(Requested("GET", "/"));
  Pump(QUIET_MS);
  std::vector<Request> log = Log();
  EXPECT_EQ(Count(log, "POST", LOGIN_PAGE), 1u);
  size_t posts = 0;
  for (const Request& r : log) {
    if (r.method != "POST") continue;
    ++posts;
    EXPECT_EQ(r.body, "Mem_ID=tester01&PWD=a%26b%2Bc+d");
    EXPECT_EQ(r.contentType, FORM_TYPE) << "headers: " << r.headerNames;
  }
  EXPECT_EQ(posts, 1u) << "nothing else is posted";
  EXPECT_EQ(webLoginFlag, 0u);
  ASSERT_FALSE(portal->completed.empty());
  EXPECT_EQ(portal->completed.front(), PortalBaseUrl()) << "the root page completed first";
  EXPECT_FALSE(banner->completed.empty()) << "the banner's page completed too";
}

TEST_F(WebViews, ControlFillsTheViewAndFollowsItsSize) {
  ASSERT_TRUE(portal->HasBrowser());
  for (SIZE size : {SIZE{792, 444}, SIZE{500, 300}, SIZE{1000, 600}}) {
    portal->MoveWindow(4, 52, size.cx, size.cy);
    Pump(50);
    HWND control = GetWindow(portal->m_hWnd, GW_CHILD);
    ASSERT_TRUE(control) << "the control's window lies in the view";
    RECT view, inner;
    GetClientRect(portal->m_hWnd, &view);
    GetWindowRect(control, &inner);
    MapWindowPoints(nullptr, portal->m_hWnd, reinterpret_cast<POINT*>(&inner), 2);
    EXPECT_EQ(inner.left, 0);
    EXPECT_EQ(inner.top, 0);
    EXPECT_EQ(inner.right, view.right) << size.cx;
    EXPECT_EQ(inner.bottom, view.bottom) << size.cy;
  }
}

TEST_F(WebViews, HomeButtonOpensTheStartPageAndPostsNothing) {
  LogInAndWaitForThePost();
  size_t before = PortalLog().size();
  OnPageCommand(1181);
  ASSERT_TRUE(PumpUntil([&] { return Count(Since(before), "GET", "/start.asp") > 0; }, PAGE_WAIT_MS));
  Pump(QUIET_MS);
  EXPECT_EQ(Count(Since(before), "POST", LOGIN_PAGE), 0u);
  EXPECT_EQ(webLoginFlag, 0u);
}

// The refreshes the stand-in document was asked for; -1 when it is not loaded.
LONG StandInRefreshes() {
  HMODULE document = GetModuleHandleA("stand_in_document.dll");
  FARPROC count = document ? GetProcAddress(document, "StandInDocumentRefreshes") : nullptr;
  return count ? reinterpret_cast<LONG(WINAPI*)()>(reinterpret_cast<void*>(count))() : -1;
}

TEST_F(WebViews, BrowserButtonsReachTheControl) {
  LogInAndWaitForThePost();
  // Wine's control keeps a history only for documents of an HTML engine and its Stop
  // is empty: back, forward and stop reach it but change nothing here, and post
  // nothing. A refresh reaches the document.
  LONG refreshes = StandInRefreshes();
  ASSERT_GE(refreshes, 0) << "the stand-in document is not in use";
  for (WPARAM id : {1178, 1179, 1180}) OnPageCommand(id);
  OnPageCommand(1182);
  EXPECT_TRUE(PumpUntil([&] { return StandInRefreshes() > refreshes; }, PAGE_WAIT_MS)) << "refresh";
  Pump(QUIET_MS);
  EXPECT_EQ(Count(Log(), "POST", LOGIN_PAGE), 1u);
  EXPECT_EQ(webLoginFlag, 0u);
}

TEST_F(WebViews, BannerCompletionLeavesTheLoginPendingAndPostsNothing) {
  webLoginFlag = WEB_LOGIN_PENDING;
  char page[512];
  PortalUrl(page, sizeof page, "pindo/clientbanner.asp");
  banner->Navigate2(page);
  ASSERT_TRUE(PumpUntil([&] { return !banner->completed.empty(); }, PAGE_WAIT_MS));
  Pump(QUIET_MS);
  EXPECT_EQ(webLoginFlag, WEB_LOGIN_PENDING);
  EXPECT_EQ(Count(Log(), "POST", LOGIN_PAGE), 0u);
}

TEST_F(WebViews, SilentPortalKeepsTheLoginPendingAndLogoutClearsIt) {
  SetPortalSilent(true);
  StartWebViewsAfterLogin();
  ASSERT_TRUE(WaitFor("GET", "/")) << "the root page was asked for";
  Pump(QUIET_MS);
  EXPECT_EQ(webLoginFlag, WEB_LOGIN_PENDING);
  EXPECT_EQ(Count(Log(), "POST", LOGIN_PAGE), 0u);
  EXPECT_TRUE(portal->completed.empty());

  // Logout shows the portal's root again; when the portal answers at last, that page
  // completes after the logout and must not post the old login.
  OnMainCommand(mainWindow, 40005);
  EXPECT_EQ(webLoginFlag, 0u);
  SetPortalSilent(false);
  ASSERT_TRUE(PumpUntil([&] { return !portal->completed.empty(); }, PAGE_WAIT_MS));
  Pump(QUIET_MS);
  EXPECT_EQ(Count(Log(), "POST", LOGIN_PAGE), 0u);

  // The next login posts again, once.
  appState = APP_ONLINE;
  LogInAndWaitForThePost();
  Pump(QUIET_MS);
  EXPECT_EQ(Count(Log(), "POST", LOGIN_PAGE), 1u);
}

TEST_F(WebViews, LogoutThenLoginPostsOnceMore) {
  LogInAndWaitForThePost();
  OnMainCommand(mainWindow, 40005);
  Pump(QUIET_MS);
  appState = APP_ONLINE;
  size_t before = PortalLog().size();
  portal->completed.clear();
  LogInAndWaitForThePost();
  Pump(QUIET_MS);
  EXPECT_EQ(Count(Since(before), "POST", LOGIN_PAGE), 1u);
  EXPECT_EQ(Count(Log(), "POST", LOGIN_PAGE), 2u);
}

// Run with ieframe disabled: the views are blank windows and nothing reaches the portal.
using WebFallback = WebViews;

TEST_F(WebFallback, ViewsAreBlankWindowsAndSendNothing) {
  EXPECT_FALSE(banner->HasBrowser());
  EXPECT_FALSE(portal->HasBrowser());
  for (CWebCtrl* v : {static_cast<CWebCtrl*>(banner), static_cast<CWebCtrl*>(portal)}) {
    ASSERT_TRUE(IsWindow(v->m_hWnd));
    EXPECT_EQ(GetWindow(v->m_hWnd, GW_CHILD), nullptr) << "a blank window holds nothing";
    char name[32] = {};
    GetWindowTextA(v->m_hWnd, name, sizeof name);
    EXPECT_STREQ(name, "WebControl");
  }
  StartWebViewsAfterLogin();
  for (WPARAM id : {1178, 1179, 1180, 1181, 1182}) OnPageCommand(id);
  portal->OnDocumentComplete(PortalBaseUrl());  // even a completion posts into nothing
  portal->MoveWindow(4, 52, 600, 300);
  Pump(QUIET_MS);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(portal->completed.size() == 1 && banner->completed.empty());
}

}  // namespace
