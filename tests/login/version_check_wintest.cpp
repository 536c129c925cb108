// The version check over HTTP against the double (tests/login/run_wintests.py), and
// the hand-off to a stub updater that records the command line it was given.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/engine/app_state.h"
#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/version_check.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the client's version check against a local HTTP double and reads the outcome from the
// captured message boxes and the globals appState and loginTarget. The prefix of a URL picks the
// double's answer, and the port comes from PINDO_HTTP_PORT, without which the fixture fails its
// set-up. The set-up also resets those globals, since a check starts from them and writes its
// result into them. The updater test goes one step further: a stub process is started and leaves
// its command line in a file for the test to read.
std::string Url(const char* prefix) {
  const char* port = std::getenv("PINDO_HTTP_PORT");
  return std::string("http://127.0.0.1:") + (port ? port : "1") + prefix + "/download/pindo.ini";
}

class VersionFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PINDO_HTTP_PORT"), nullptr) << "run through tests/login/run_wintests.py";
    SetDefaultSettings();
    engineGlobals.ownVersion = CLIENT_VERSION;
    appState = APP_VERSION_CHECK;
    // The failing cases expect an empty serverHost, which means something only if no earlier host
    // is left here.
    loginTarget = LoginTarget{};
  }
  TempDir dir;
  MessageCapture boxes;
};

const char FAILED[] = "서버접속에 실패했습니다.";

}  // namespace

TEST_F(VersionFetchTest, AnswersOfTheServer) {
  struct Case {
    const char* prefix;
    const char* box;
    u32 state;
    const char* serverHost;
  };
  const Case cases[] = {
      {"/same", nullptr, APP_LOGIN_DIALOG, "127.0.0.1"},
      {"/slow", nullptr, APP_LOGIN_DIALOG, "127.0.0.1"},  // many small pieces
      {"/padded", nullptr, APP_LOGIN_DIALOG, "127.0.0.1"},
      {"/nolength", nullptr, APP_LOGIN_DIALOG, "127.0.0.1"},
      {"/maintenance", "정기 점검 시간입니다.\r\n\r\n18시 이후 접속 가능 합니다.", APP_EXIT_REQUESTED, ""},
      {"/garbage", FAILED, APP_EXIT_REQUESTED, ""},
      {"/missing", FAILED, APP_EXIT_REQUESTED, ""},  // 404
      {"/error", FAILED, APP_EXIT_REQUESTED, ""},    // 500 with a sound body
      {"/longhost", FAILED, APP_EXIT_REQUESTED, ""},
      {"/longversion", FAILED, APP_EXIT_REQUESTED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // One test body runs every case, so the set-up is repeated by hand; otherwise the state and
    // host left by one case could satisfy the next. It does not empty the captured boxes, hence
    // the clear that follows.
    SetUp();
    boxes.boxes.clear();
    RunVersionCheckAt(Url(c.prefix).c_str());
    if (c.box) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].caption, "에러");
      EXPECT_EQ(boxes.boxes[0].text, c.box);
    } else {
      EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_EQ(appState, c.state);
    EXPECT_STREQ(loginTarget.serverHost, c.serverHost);
  }
}

TEST_F(VersionFetchTest, NoServerListening) {
  RunVersionCheckAt("http://127.0.0.1:1/download/pindo.ini");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, FAILED);
  EXPECT_EQ(appState, APP_EXIT_REQUESTED);
}

TEST_F(VersionFetchTest, HandOffToTheUpdater) {
  const char* stub = std::getenv("PINDO_STUB_UPDATER");
  ASSERT_NE(stub, nullptr);
  ASSERT_TRUE(CopyFileA(stub, "PDUpdate3.exe", FALSE));  // an old name: renamed first
  RunVersionCheckAt(Url("/other").c_str());
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(appState, APP_EXIT_REQUESTED);
  EXPECT_EQ(GetFileAttributesA("PDUpdate3.exe"), INVALID_FILE_ATTRIBUTES);

  std::string line;
  // The stub runs as its own process, so its file is polled for up to 200 * 50 ms = 10 seconds. A
  // file that exists but is still empty leaves line empty and the polling goes on.
  for (int i = 0; i < 200 && line.empty(); ++i) {
    Sleep(50);
    if (std::FILE* f = std::fopen("updater-args.txt", "rb")) {
      char buffer[1024];
      size_t n = std::fread(buffer, 1, sizeof buffer, f);
      std::fclose(f);
      line.assign(buffer, n);
    }
  }
  ASSERT_FALSE(line.empty()) << "the stub updater did not start";
  // The quoted executable path, then the parameters: length and location, length and version.
  const std::string params = "022http://h.example/P.zip0041015";
  // The substr below would start at a wrapped-around size_t if the line were shorter. In params,
  // 022 counts the 22 characters of the location and 004 the four of 1015.
  ASSERT_GE(line.size(), params.size());
  EXPECT_EQ(line.substr(line.size() - params.size()), params) << line;
  EXPECT_NE(line.find("PDUpdate5.exe"), std::string::npos) << line;
}
