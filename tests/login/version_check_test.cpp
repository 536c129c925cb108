// The version check's decisions after the fetch, and the choice of the updater.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/version_check.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Feeds version file contents to ApplyVersionFile and checks the resulting state, box, stored host
// and updater start, then checks FindUpdaterExecutable against sets of files on disk. No process
// is started: RecordStart is handed in as the starter, files each call in `starts` and returns
// `startAnswer`. Both are globals, so SetUp resets them before each test and again before each row
// of the decision table.
struct Start {
  std::string executable, parameters;
};
std::vector<Start> starts;
int startAnswer = 1;
// The call is recorded before the answer is given, so a start that is made to fail still shows up
// in `starts`.
int RecordStart(const char* executable, const char* parameters) {
  starts.push_back({executable, parameters});
  return startAnswer;
}

// The name is relative, so this looks in the current folder.
bool Exists(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

class VersionCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    engineGlobals.ownVersion = CLIENT_VERSION;
    appState = APP_VERSION_CHECK;
    // Emptying the target first makes an empty `serverHost` afterwards mean that the call stored
    // nothing, not that an earlier row's address was wiped.
    loginTarget = LoginTarget{};
    // Set to 1 so that the auto-login test can see it go back to 0.
    loginTarget.serverAnswered = 1;
    starts.clear();
    startAnswer = 1;
  }
  TempDir dir;
  MessageCapture boxes;
};

const char FAILED[] = "서버접속에 실패했습니다.";
const char REINSTALL[] = "업데이트를 할 수 없습니다.\r\n\r\n프로그램을 재설치 해주세요";

}  // namespace

TEST_F(VersionCheckTest, DecisionsByVersionFile) {
  const std::string location21 = "http://h.example/P.zi";  // 21 characters
  struct Case {
    const char* name;
    std::string data;
    int fetched;
    std::vector<const char*> updaters;  // files present in the install folder
    int startWorks;
    const char* box;                    // null: none
    u32 state;
    const char* serverHost;
    const char* started;                // executable and parameters; null: none
  };
  // Versions compare by their low 16 bits: 66550 - 65536 = 1014 counts as the own version. A
  // leading zero marks maintenance, with the hour cut the same way: 65554 - 65536 = 18. The
  // updater's parameters are the location and the version text, each behind a three-digit length:
  // 021 and 21 characters, then 004 and 1015; an empty version gives just 000. The failing rows
  // expect an empty host even where the address itself is good, as with the 160-character
  // location.
  const Case cases[] = {
      {"own version", "1014\r\n1.2.3.4\r\nhttp://x/p.zip", 1, {}, 1, nullptr, APP_LOGIN_DIALOG, "1.2.3.4", nullptr},
      {"low 16 bits equal", "66550\r\n1.2.3.4\r\n", 1, {}, 1, nullptr, APP_LOGIN_DIALOG, "1.2.3.4", nullptr},
      {"last line without CR", "1014\r\n5.6.7.8", 1, {}, 1, nullptr, APP_LOGIN_DIALOG, "5.6.7.8", nullptr},
      {"another version", "1015\r\n1.2.3.4\r\n" + location21 + "\r\n", 1, {"PDUpdate5.exe"}, 1, nullptr,
       APP_EXIT_REQUESTED, "1.2.3.4", "PDUpdate5.exe 021http://h.example/P.zi0041015"},
      {"empty version text", "\r\n1.2.3.4\r\nloc", 1, {"PDUpdate.exe"}, 1, nullptr, APP_EXIT_REQUESTED, "1.2.3.4",
       "PDUpdate.exe 003loc000"},
      {"only an old updater", "1020\r\n1.2.3.4\r\nloc", 1, {"PDUpdate3.exe"}, 1, nullptr, APP_EXIT_REQUESTED,
       "1.2.3.4", "PDUpdate5.exe 003loc0041020"},
      {"no updater", "1015\r\n1.2.3.4\r\nloc", 1, {}, 1, REINSTALL, APP_EXIT_REQUESTED, "1.2.3.4", nullptr},
      {"the updater does not start", "1015\r\n1.2.3.4\r\nloc", 1, {"PDUpdate5.exe"}, 0, REINSTALL,
       APP_EXIT_REQUESTED, "1.2.3.4", "PDUpdate5.exe 003loc0041015"},
      {"maintenance", "018\r\n1.2.3.4\r\n", 1, {}, 1, "정기 점검 시간입니다.\r\n\r\n18시 이후 접속 가능 합니다.",
       APP_EXIT_REQUESTED, "", nullptr},
      {"maintenance hour in 16 bits", "065554", 1, {}, 1, "정기 점검 시간입니다.\r\n\r\n18시 이후 접속 가능 합니다.",
       APP_EXIT_REQUESTED, "", nullptr},
      {"not a number", "10a4\r\n1.2.3.4\r\n", 1, {}, 1, FAILED, APP_EXIT_REQUESTED, "", nullptr},
      {"beyond an int", "99999999999\r\n1.2.3.4\r\n", 1, {}, 1, FAILED, APP_EXIT_REQUESTED, "", nullptr},
      {"over-long address", "1014\r\n127.000.000.0001\r\n", 1, {}, 1, FAILED, APP_EXIT_REQUESTED, "", nullptr},
      {"over-long location", "1015\r\n1.2.3.4\r\n" + std::string(160, 'u'), 1, {"PDUpdate5.exe"}, 1, FAILED,
       APP_EXIT_REQUESTED, "", nullptr},
      {"not fetched", "1014\r\n1.2.3.4\r\n", 0, {}, 1, FAILED, APP_EXIT_REQUESTED, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir install;
    for (const char* name : c.updaters) install.Write(name, "MZ");
    // The framework calls SetUp once per test, so each row calls it again. It has to come before
    // `startAnswer` is set, since it puts that back to 1.
    SetUp();
    // SetUp leaves the captured boxes alone, so they are emptied here; otherwise a box from an
    // earlier row would be counted in this one.
    boxes.boxes.clear();
    startAnswer = c.startWorks;
    ApplyVersionFile(c.data.data(), c.data.size(), c.fetched, RecordStart);
    if (c.box) {
      // Stops the test unless there is exactly one box, which keeps the index below in range.
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].caption, "에러");
      EXPECT_EQ(boxes.boxes[0].text, c.box);
    } else {
      EXPECT_TRUE(boxes.boxes.empty());
    }
    EXPECT_EQ(appState, c.state);
    EXPECT_STREQ(loginTarget.serverHost, c.serverHost);
    if (c.started) {
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0].executable + " " + starts[0].parameters, c.started);
    } else {
      EXPECT_TRUE(starts.empty());
    }
  }
}

TEST_F(VersionCheckTest, AutoLoginGoesStraightToTheConnection) {
  // With this choice the same own-version file that otherwise leads to the login dialog leads to
  // APP_CONNECT, with the file's address as the host to connect to.
  SetLoginChoices(1, 1);
  const std::string data = "1014\r\n1.2.3.4\r\nloc";
  ApplyVersionFile(data.data(), data.size(), 1, RecordStart);
  EXPECT_EQ(appState, APP_CONNECT);
  EXPECT_STREQ(loginTarget.connectHost, "1.2.3.4");
  EXPECT_EQ(loginTarget.connectPort, CENTRAL_PORT_DEFAULT);
  EXPECT_EQ(loginTarget.serverAnswered, 0u);
}

TEST_F(VersionCheckTest, FindUpdaterExecutable) {
  struct Case {
    std::vector<const char*> present;
    int result;
    std::vector<const char*> after;  // the updater files afterwards
  };
  // The numbered names are tried as 5, 3, 2, and an older one is renamed to PDUpdate5.exe, giving
  // 1. With 3 and 2 present, 3 is renamed and 2 stays. The plain PDUpdate.exe comes last, keeps
  // its name and gives 2.
  const Case cases[] = {
      {{}, 0, {}},
      {{"PDUpdate5.exe"}, 1, {"PDUpdate5.exe"}},
      {{"PDUpdate3.exe"}, 1, {"PDUpdate5.exe"}},
      {{"PDUpdate2.exe"}, 1, {"PDUpdate5.exe"}},
      {{"PDUpdate3.exe", "PDUpdate2.exe"}, 1, {"PDUpdate5.exe", "PDUpdate2.exe"}},
      {{"PDUpdate5.exe", "PDUpdate3.exe"}, 1, {"PDUpdate5.exe", "PDUpdate3.exe"}},
      {{"PDUpdate.exe"}, 2, {"PDUpdate.exe"}},
      {{"PDUpdate.exe", "PDUpdate2.exe"}, 1, {"PDUpdate5.exe", "PDUpdate.exe"}},
  };
  const char* all[] = {"PDUpdate5.exe", "PDUpdate3.exe", "PDUpdate2.exe", "PDUpdate.exe"};
  for (const Case& c : cases) {
    std::string name;
    for (const char* p : c.present) name += std::string(p) + " ";
    SCOPED_TRACE(name);
    // A new folder for each row, so files renamed in one row are not found by the next.
    TempDir install;
    for (const char* p : c.present) install.Write(p, "MZ");
    EXPECT_EQ(FindUpdaterExecutable(), c.result);
    std::vector<std::string> after, expected;
    for (const char* a : all)
      if (Exists(a)) after.push_back(a);
    for (const char* a : all)
      for (const char* e : c.after)
        if (std::string(a) == e) expected.push_back(a);
    // Both lists were built in the order of `all`, so the order of names within a row's `after`
    // does not matter.
    EXPECT_EQ(after, expected);
  }
}
