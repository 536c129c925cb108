// PDUpdate end to end: the program is started as the client starts it, in an install
// folder holding a stand-in client, against packages the driver serves from the HTTP
// double. The test answers the program's dialogs the way a user would.
#include <windows.h>
#include <commctrl.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/window_text.h"

namespace fs = std::filesystem;

namespace {

const char kVersionKey[] = "Software\\DrovaskGame\\Pindo";
const char kDownloadTitle[] = "Pindo 인스톨 마법사";
const char kFailedText[] = "업데이트 파일 받기에 실패했습니다.";
const char kNotFoundText[] = "Pindo 업데이트파일을 찾을 수 없습니다.";
const char kMalformedText[] = "프로그램 오류 입니다.";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A short fingerprint of a file's bytes: its size and FNV-1a hash.
std::string Fingerprint(const std::string& bytes) {
  unsigned long long hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + " bytes, " + std::to_string(hash);
}

// Every file under a folder with its fingerprint, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(item.path(), folder).string();
    files[name] = item.is_directory() ? "(folder)" : Fingerprint(ReadFile(item.path()));
  }
  return files;
}

std::string Url(const std::string& route) {
  return "http://127.0.0.1:" + Env("PINDO_HTTP_PORT") + "/" + route + "/package.zip";
}

// The requests the HTTP double has had for a route's paths, "METHOD path" a line.
std::string RequestsFor(const std::string& route) {
  std::string log;
  HINTERNET session = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  std::string url = "http://127.0.0.1:" + Env("PINDO_HTTP_PORT") + "/requests";
  HINTERNET file = session ? InternetOpenUrlA(session, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                           : nullptr;
  char room[4096];
  DWORD read = 0;
  while (file && InternetReadFile(file, room, sizeof room, &read) && read) log.append(room, read);
  if (file) InternetCloseHandle(file);
  if (session) InternetCloseHandle(session);
  std::string mine, prefix = "/" + route + "/";
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" " + prefix) != std::string::npos) mine += line + "\n";
  return mine;
}

// The parameters as the client builds them: "%03d%s%03d%s".
std::string Parameters(const std::string& url, const std::string& version) {
  char text[600];
  std::snprintf(text, sizeof text, "%03u%s%03u%s", static_cast<unsigned>(url.size()), url.c_str(),
                static_cast<unsigned>(version.size()), version.c_str());
  return text;
}

// The version key of the prefix: absent, or present with a value (empty: no value).
void SetVersionKey(bool exists, const char* value = nullptr) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kVersionKey);
  if (!exists) return;
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value)
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(lstrlenA(value) + 1));
  RegCloseKey(key);
}

// "(no key)", "(no value)" or the value.
std::string VersionValue() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
  char value[300] = "";
  DWORD size = sizeof value - 1, type = 0;
  LONG status = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "(no value)";
  return type == REG_SZ ? std::string(value) : "(wrong type)";
}

struct Dialog {
  std::string title;
  std::vector<std::string> texts;  // the static texts, in child order
};

// What the download dialog showed while it downloaded, one entry per change.
struct Shown {
  std::string received;  // 1004
  std::string time;      // 1005
  std::string speed;     // 1006
  int bar = -1;
  DWORD at = 0;  // ms from the start when first seen
};

struct Outcome {
  DWORD exitCode = 0xFFFFFFFF;
  DWORD msTotal = 0;           // from the start until the end, on the test's clock
  DWORD msFromLastAnswer = 0;  // from the last answer to a question until the end
  std::vector<Shown> shown;    // the download dialog's figures as they changed
  int questions = 0;           // cancel questions seen
  bool questionsOwned = true;  // each owned by the download dialog, disabled meanwhile
  std::vector<Dialog> dialogs;  // every dialog of the program, in the order first seen
  bool Saw(const std::string& title, const std::string& text) const {
    for (const Dialog& d : dialogs)
      if (d.title == title)
        for (const std::string& t : d.texts)
          if (t == text) return true;
    return false;
  }
  bool SawTitle(const std::string& title) const {
    for (const Dialog& d : dialogs)
      if (d.title == title) return true;
    return false;
  }
};

struct RunOptions {
  std::string parameters;
  std::vector<int> cancelAnswers;  // press "취소" once per answer, then answer the question
  DWORD holdClientMs = 0;          // hold "Pindo.exe" open this long from the end of the download
  int pressesPerAnswer = 1;        // presses of "취소" in a row, as an impatient user does
  fs::path folder = {};            // the install folder the updater runs in (default: install_)
  DWORD waitMs = 0;                // the updater's bound on a server's silence (0: its own)
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
  if (lstrcmpiA(ClassOf(child).c_str(), "Static") == 0)
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(TextOf(child));
  return TRUE;
}

// The position of the download dialog's progress bar, -1 when it cannot be asked.
int ProgressAt(HWND dialog) {
  DWORD_PTR position = 0;
  if (!SendMessageTimeoutA(GetDlgItem(dialog, 1000), PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 500, &position)) return -1;
  return static_cast<int>(position);
}

struct Found {
  DWORD process;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM param) {
  Found* found = reinterpret_cast<Found*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == found->process && IsWindowVisible(window) && ClassOf(window) == "#32770")
    found->windows.push_back(window);
  return TRUE;
}

// An install folder with an older client and read-me, the updater beside them.
class UpdaterRun : public testing::Test {
 protected:
  void SetUp() override {
    install_ = fs::path(dir_.path()) / "Pindo";
    fs::create_directories(install_);
    std::string client = ReadFile(Env("PINDO_FAKE_CLIENT_EXE"));
    ASSERT_FALSE(client.empty());
    WriteFile(install_ / "Pindo.exe", client + "older build");
    WriteFile(install_ / "readme.txt", "old readme");
    fs::copy_file(Env("PINDO_UPDATER_EXE"), install_ / "PDUpdate.exe");
    before_ = Snapshot(install_);
  }
  void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kVersionKey); }

  Outcome Start(const RunOptions& run) {
    Outcome outcome;
    const fs::path folder = run.folder.empty() ? install_ : run.folder;
    // Run from beside the install folder when that is not the usual one.
    const fs::path exe = run.folder.empty() ? install_ / "PDUpdate.exe" : fs::path(dir_.path()) / "PDUpdate.exe";
    if (!fs::exists(exe)) fs::copy_file(Env("PINDO_UPDATER_EXE"), exe);
    // The updater inherits the bound from the test's environment.
    SetEnvironmentVariableA("PINDO_UPDATE_WAIT_MS", run.waitMs ? std::to_string(run.waitMs).c_str() : nullptr);
    std::string line = "\"" + exe.string() + "\" " + run.parameters;
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back(0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.string().c_str(),
                        &startup, &process)) {
      ADD_FAILURE() << "cannot start the updater: " << GetLastError();
      return outcome;
    }
    std::set<HWND> seen;
    HWND download = nullptr;
    std::size_t answer = 0;
    DWORD answeredAt = 0;
    bool asked = false;
    DWORD cancelDueAt = 0;
    bool holdStarted = false;
    HANDLE held = INVALID_HANDLE_VALUE;
    DWORD heldAt = 0;
    const DWORD started = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
      if (GetTickCount() - started > 90000) {
        ADD_FAILURE() << "the updater did not end";
        TerminateProcess(process.hProcess, 99);
        break;
      }
      DWORD now = GetTickCount();
      if (held != INVALID_HANDLE_VALUE && now - heldAt >= run.holdClientMs) {
        CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
      }
      Found found = {process.dwProcessId, {}};
      EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&found));
      for (HWND window : found.windows) {
        std::string title = TextOf(window);
        bool first = seen.insert(window).second;
        if (first) {
          Dialog dialog{title, {}};
          EnumChildWindows(window, CollectStatic, reinterpret_cast<LPARAM>(&dialog.texts));
          outcome.dialogs.push_back(dialog);
        }
        if (title == kDownloadTitle) {
          download = window;
          if (TextOf(GetDlgItem(window, 1002)) == "Pindo 업데이트파일을 받는 중입니다.") {
            Shown sample{TextOf(GetDlgItem(window, 1004)), TextOf(GetDlgItem(window, 1005)),
                         TextOf(GetDlgItem(window, 1006)), ProgressAt(window), now - started};
            // A dialog that ends meanwhile answers nothing: no sample then.
            const bool answered = sample.bar >= 0 && !sample.received.empty() && IsWindow(window);
            const Shown* before = outcome.shown.empty() ? nullptr : &outcome.shown.back();
            const bool changed = !before || before->received != sample.received || before->time != sample.time ||
                                 before->speed != sample.speed || before->bar != sample.bar;
            if (answered && changed) outcome.shown.push_back(sample);
          }
          if (first) cancelDueAt = now + 500;
          // The hold begins once the whole package has arrived (the bar at its end),
          // before the signature (served a moment late) and the tries on the client.
          if (run.holdClientMs && !holdStarted && ProgressAt(window) == 200) {
            held = CreateFileA((folder / "Pindo.exe").string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(held, INVALID_HANDLE_VALUE) << "cannot hold the client's file";
            heldAt = now;
            holdStarted = true;
          }
          if (!asked && answer < run.cancelAnswers.size() && now >= cancelDueAt) {
            for (int press = 0; press < run.pressesPerAnswer; ++press)
              PostMessageA(window, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
            asked = true;
          }
        } else if (first && title == "물음") {
          ++outcome.questions;
          if (GetWindow(window, GW_OWNER) != download || !download || IsWindowEnabled(download))
            outcome.questionsOwned = false;
          if (answer < run.cancelAnswers.size()) PostMessageA(window, WM_COMMAND, run.cancelAnswers[answer++], 0);
          answeredAt = now;
          asked = false;
          cancelDueAt = now + 500;
        } else if (first && title == "에러") {
          PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
      }
    }
    SetEnvironmentVariableA("PINDO_UPDATE_WAIT_MS", nullptr);
    outcome.msTotal = GetTickCount() - started;
    outcome.msFromLastAnswer = GetTickCount() - answeredAt;
    EXPECT_EQ(holdStarted, run.holdClientMs != 0) << "the download's end was not seen";
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return outcome;
  }

  // Whether the client was started: it records its start asynchronously.
  bool ClientStarted(DWORD waitMs) {
    for (DWORD waited = 0;; waited += 100) {
      if (fs::exists(install_ / "started.txt")) return true;
      if (waited >= waitMs) return false;
      Sleep(100);
    }
  }

  void ExpectInstalled(const Outcome& outcome) {
    fs::path expected = fs::path(Env("PINDO_E2E_DIR")) / "expected";
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_EQ(ReadFile(install_ / "Pindo.exe"), ReadFile(expected / "Pindo.exe"));
    EXPECT_EQ(ReadFile(install_ / "readme.txt"), ReadFile(expected / "readme.txt"));
    EXPECT_EQ(ReadFile(install_ / "sub" / "data.txt"), ReadFile(expected / "sub" / "data.txt"));
    EXPECT_FALSE(fs::exists(install_ / "temp.zip"));
    EXPECT_TRUE(ClientStarted(10000));
    EXPECT_FALSE(outcome.SawTitle("에러"));
  }

  // Nothing changed, nothing started.
  void ExpectUntouched(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0u);
    EXPECT_EQ(Snapshot(install_), before_);
    EXPECT_FALSE(ClientStarted(0));
  }

  TempDir dir_;
  fs::path install_;
  std::map<std::string, std::string> before_;
};

TEST_F(UpdaterRun, ASignedPackageInstallsRecordsTheVersionAndStartsTheClient) {
  SetVersionKey(true, "1014");
  Outcome outcome = Start({Parameters(Url("ok"), "1015"), {}, 0});
  ExpectInstalled(outcome);
  EXPECT_EQ(VersionValue(), "1015");
  EXPECT_TRUE(outcome.Saw(kDownloadTitle, "Pindo 업데이트파일을 받는 중입니다."));
  // The client is started from the install folder.
  std::string record = ReadFile(install_ / "started.txt");
  EXPECT_EQ(record.substr(0, record.find('|')), install_.string());
}

// The size and the bytes of the package come from one answer: the server is asked
// for it once and sends it once (an answer closed unread would be read to its end).
TEST_F(UpdaterRun, ThePackageIsAskedForAndSentOnce) {
  ExpectInstalled(Start({Parameters(Url("once"), "1015"), {}, 0}));
  EXPECT_EQ(RequestsFor("once"), "GET /once/package.zip\nGET /once/package.zip.sig\n");
}

TEST_F(UpdaterRun, WithoutTheRegistryKeyNothingIsCreatedAndTheClientStillStarts) {
  SetVersionKey(false);
  ExpectInstalled(Start({Parameters(Url("ok"), "1015"), {}, 0}));
  EXPECT_EQ(VersionValue(), "(no key)");
}

TEST_F(UpdaterRun, EntriesThatWouldLeaveTheFolderAreNotWrittenTheOthersAre) {
  Outcome outcome = Start({Parameters(Url("traversal"), "1015"), {}, 0});
  EXPECT_EQ(outcome.exitCode, 1u);
  fs::path expected = fs::path(Env("PINDO_E2E_DIR")) / "expected";
  EXPECT_EQ(ReadFile(install_ / "readme.txt"), ReadFile(expected / "readme.txt"));
  EXPECT_FALSE(fs::exists(fs::path(dir_.path()) / "outside.txt"));
  EXPECT_FALSE(fs::exists(fs::path(dir_.path()) / "outside2.txt"));
  EXPECT_FALSE(fs::exists(install_ / "rooted.txt"));
  EXPECT_FALSE(fs::exists(fs::path(install_.root_path()) / "rooted.txt"));
  EXPECT_TRUE(ClientStarted(10000));
}

TEST_F(UpdaterRun, NamesFlaggedAsUtf8AreInstalledUnderTheirNames) {
  Outcome outcome = Start({Parameters(Url("utf8"), "1015"), {}, 0});
  ExpectInstalled(outcome);
  fs::path expected = fs::path(Env("PINDO_E2E_DIR")) / "expected";
  EXPECT_EQ(ReadFile(install_ / fs::u8path("\xed\x95\x9c\xea\xb8\x80") / fs::u8path("\xec\x84\xa4\xeb\xaa\x85\xec\x84\x9c.txt")),
            ReadFile(expected / "readme.txt"));
  EXPECT_EQ(ReadFile(install_ / fs::u8path("caf\xc3\xa9.txt")), "coffee");
}

// Entries whose names Windows would read as something else are refused before
// anything is written; the others are installed and the update ends well.
TEST_F(UpdaterRun, EntriesWindowsWouldRewriteAreNotWrittenTheOthersAre) {
  Outcome outcome = Start({Parameters(Url("names"), "1015"), {}, 0});
  ExpectInstalled(outcome);
  std::set<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(dir_.path()))
    names.insert(fs::relative(item.path(), dir_.path()).generic_u8string());
  EXPECT_EQ(names, (std::set<std::string>{"Pindo", "Pindo/PDUpdate.exe", "Pindo/Pindo.exe", "Pindo/readme.txt",
                                          "Pindo/started.txt", "Pindo/sub", "Pindo/sub/data.txt"}));
}

// An entry that cannot be written fails the update; the folders made for it go again.
TEST_F(UpdaterRun, AFailedEntryLeavesNoFolderItMade) {
  Outcome outcome = Start({Parameters(Url("badentry"), "1015"), {}, 0});
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.Saw("에러", kFailedText));
  EXPECT_FALSE(fs::exists(install_ / "fresh"));
  EXPECT_FALSE(fs::exists(install_ / "temp.zip"));
  EXPECT_FALSE(ClientStarted(0));
}

TEST_F(UpdaterRun, FailuresLeaveTheFolderAsItWasAndDoNotStartTheClient) {
  struct Case {
    const char* what;
    std::string parameters;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"signature by the right key over other bytes", Parameters(Url("badsig"), "1015"), "에러", kFailedText},
      {"signature by another key", Parameters(Url("otherkey"), "1015"), "에러", kFailedText},
      {"package signed for another version", Parameters(Url("replay"), "1015"), "에러", kFailedText},
      {"no signature", Parameters(Url("nosig"), "1015"), "에러", kFailedText},
      {"connection dropped mid-body", Parameters(Url("drop"), "1015"), "에러", kFailedText},
      {"body shorter than its announced length", Parameters(Url("short"), "1015"), "에러", kFailedText},
      {"a signed archive without entries", Parameters(Url("empty"), "1015"), "에러", kFailedText},
      {"404", Parameters(Url("missing"), "1015"), "에러", kNotFoundText},
      {"server error", Parameters(Url("status500"), "1015"), "에러", kNotFoundText},
      {"empty location", Parameters("", "1015"), "에러", kNotFoundText},
      {"malformed command line", Parameters(Url("ok"), "1015") + " ", "에러", kMalformedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetVersionKey(true, "1014");
    // A leftover archive of an earlier run is removed before the package is asked for.
    WriteFile(install_ / "temp.zip", "left over from an earlier run");
    Outcome outcome = Start({c.parameters, {}, 0});
    if (c.text == kMalformedText) fs::remove(install_ / "temp.zip");  // nothing runs that far
    ExpectUntouched(outcome);
    EXPECT_TRUE(outcome.Saw(c.title, c.text));
    EXPECT_EQ(VersionValue(), "1014");
  }
}

TEST_F(UpdaterRun, ACancelConfirmedDuringTheDownloadEndsWithoutChanges) {
  SetVersionKey(true, "1014");
  Outcome outcome = Start({Parameters(Url("slow"), "1015"), {IDOK}, 0});
  ExpectUntouched(outcome);
  EXPECT_TRUE(outcome.Saw("물음", "게임 프로그램의 업데이트를 취소하시겠습니까?"));
  EXPECT_FALSE(outcome.SawTitle("에러"));
  EXPECT_EQ(VersionValue(), "1014");
}

// The server sends the first bytes of the package and then nothing while holding the connection:
// the confirmed cancel still ends the program at once, not when the server lets go.
TEST_F(UpdaterRun, ACancelConfirmedAgainstAStalledServerEndsAtOnce) {
  SetVersionKey(true, "1014");
  Outcome outcome = Start({Parameters(Url("stall"), "1015"), {IDOK}, 0});
  ExpectUntouched(outcome);
  EXPECT_TRUE(outcome.SawTitle("물음"));
  EXPECT_FALSE(outcome.SawTitle("에러"));
  EXPECT_LT(outcome.msFromLastAnswer, 10000u) << "the program waited for the stalled server";
  EXPECT_EQ(VersionValue(), "1014");
}

TEST_F(UpdaterRun, ACancelAnsweredNoLetsTheUpdateGoOn) {
  Outcome outcome = Start({Parameters(Url("slow"), "1015"), {IDCANCEL}, 0});
  ExpectInstalled(outcome);
  EXPECT_TRUE(outcome.SawTitle("물음"));
  EXPECT_TRUE(fs::exists(install_ / "sub" / "big.bin"));
}

// Three presses of "취소" in a row open one question, owned by the download dialog
// (disabled while it is open); after "아니오" the update ends as usual.
TEST_F(UpdaterRun, PressingCancelAgainOpensNoSecondQuestion) {
  RunOptions run{Parameters(Url("slow"), "1015"), {IDCANCEL}, 0};
  run.pressesPerAnswer = 3;
  Outcome outcome = Start(run);
  ExpectInstalled(outcome);
  EXPECT_EQ(outcome.questions, 1);
  EXPECT_TRUE(outcome.questionsOwned);
}

TEST_F(UpdaterRun, AClientThatLetsGoWithinTheTriesIsStillUpdated) {
  ExpectInstalled(Start({Parameters(Url("hold"), "1015"), {}, 3000}));
}

TEST_F(UpdaterRun, AClientHeldPastTheTriesFailsTheUpdate) {
  Outcome outcome = Start({Parameters(Url("hold"), "1015"), {}, 12000});
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.Saw("에러", kFailedText));
  EXPECT_FALSE(ClientStarted(0));
  EXPECT_FALSE(fs::exists(install_ / "temp.zip"));
  // The client's file stays as it was.
  EXPECT_EQ(Fingerprint(ReadFile(install_ / "Pindo.exe")), before_["Pindo.exe"]);
}

// The updater's bound on a server's silence in these tests (its own is 30 s).
constexpr DWORD kShortWait = 2500;

// A server that accepts and never answers: the preparing window does not stay; after
// the bound the package is not found, and nothing is written.
TEST_F(UpdaterRun, AServerThatNeverAnswersIsGivenUpAfterTheBound) {
  SetVersionKey(true, "1014");
  RunOptions run{Parameters(Url("silent"), "1015"), {}, 0};
  run.waitMs = kShortWait;
  Outcome outcome = Start(run);
  ExpectUntouched(outcome);
  EXPECT_TRUE(outcome.Saw("에러", kNotFoundText));
  EXPECT_GE(outcome.msTotal, kShortWait);
  EXPECT_LT(outcome.msTotal, kShortWait + 10000) << "the updater waited on the silent server";
  EXPECT_EQ(VersionValue(), "1014");
}

// The size of a package as the dialog shows it: whole MB, the rest in units of 10240
// bytes, two digits, at most 99.
std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  unsigned rest = static_cast<unsigned>((bytes % (1u << 20)) / 10240);
  std::snprintf(text, sizeof text, "%u.%02u", static_cast<unsigned>(bytes >> 20), rest > 99 ? 99 : rest);
  return text;
}

// The server sends 300,000 bytes of a 1.5 MB package and then nothing: while it is
// silent the dialog shows those 300,000 bytes; after the bound the download fails
// (dialog 105) without a cancel, and nothing is written.
TEST_F(UpdaterRun, AStallMidBodyShowsWhatArrivedThenFailsAfterTheBound) {
  SetVersionKey(true, "1014");
  RunOptions run{Parameters(Url("stallbig"), "1015"), {}, 0};
  run.waitMs = kShortWait;
  Outcome outcome = Start(run);
  ExpectUntouched(outcome);
  EXPECT_TRUE(outcome.Saw("에러", kFailedText));
  EXPECT_LT(outcome.msTotal, kShortWait + 10000) << "the updater waited on the stalled server";
  EXPECT_EQ(VersionValue(), "1014");
  const std::uint64_t total = fs::file_size(fs::path(Env("PINDO_E2E_DIR")) / "packages" / "large.zip");
  ASSERT_FALSE(outcome.shown.empty());
  const Shown& last = outcome.shown.back();
  EXPECT_EQ(last.received, "파일을 받는중...  (" + Megabytes(300000) + "/" + Megabytes(total) + " MB)");
  EXPECT_EQ(last.bar, static_cast<int>(300000ull * 200 / total)) << outcome.shown.size() << " samples";
  // Shown while the server was silent, not only once the download had failed.
  EXPECT_LE(last.at + kShortWait / 2, outcome.msTotal) << "seen at " << last.at << " ms of " << outcome.msTotal;
}

// The signature's server never answers, or stops in the middle: the package is
// downloaded, but nothing is installed, and the updater ends after the bound.
TEST_F(UpdaterRun, ASignatureThatNeverComesFailsTheUpdateAfterTheBound) {
  for (const char* route : {"silentsig", "stallsig"}) {
    SCOPED_TRACE(route);
    SetVersionKey(true, "1014");
    RunOptions run{Parameters(Url(route), "1015"), {}, 0};
    run.waitMs = kShortWait;
    Outcome outcome = Start(run);
    ExpectUntouched(outcome);
    EXPECT_TRUE(outcome.Saw("에러", kFailedText));
    EXPECT_LT(outcome.msTotal, kShortWait + 10000) << "the updater waited on the signature";
    EXPECT_EQ(VersionValue(), "1014");
  }
}

// The server answers 1.5 s after the request and then sends the package at 200,000
// bytes a second: the time and the speed are counted from the request, so the last
// figures show at least the time the server took and no more than its pace allows.
TEST_F(UpdaterRun, TheSpeedClockStartsWhenThePackageIsAskedFor) {
  Outcome outcome = Start({Parameters(Url("late"), "1015"), {}, 0});
  ExpectInstalled(outcome);
  const std::uint64_t total = fs::file_size(fs::path(Env("PINDO_E2E_DIR")) / "packages" / "slow.zip");
  // The first 8192 bytes go out at once; 100 ms of slack between the two clocks.
  const std::uint64_t leastMs = 1500 - 100 + (total - 8192) * 1000 / 200000;
  const Shown* last = nullptr;
  for (const Shown& shown : outcome.shown)
    if (!shown.speed.empty()) last = &shown;
  ASSERT_NE(last, nullptr) << "no speed was shown";
  EXPECT_EQ(last->bar, 200) << "the last figures were not seen";
  unsigned seconds = 0, speed = 0;
  EXPECT_EQ(std::sscanf(last->time.c_str(), "전송시간 : %u초", &seconds), 1) << last->time;
  EXPECT_EQ(std::sscanf(last->speed.c_str(), "전송속도 : %uKB/S", &speed), 1) << last->speed;
  EXPECT_GE(seconds, leastMs / 1000) << last->time;
  EXPECT_LE(speed, total / leastMs) << last->speed;
}

// 600 files of 200 bytes are 120,000 bytes but 600 clusters on a disk: on a small
// real drive with room for the bytes and not for the clusters, the update fails
// before anything is written; with room, every file is installed whole.
TEST_F(UpdaterRun, ManySmallFilesAreCountedInWholeClustersOfTheInstallDisk) {
  const std::string drive = Env("PINDO_SMALL_DRIVE");
  if (drive.empty()) GTEST_SKIP() << "no small drive could be mounted here";
  const fs::path folder = fs::path(drive) / "Pindo";
  fs::create_directories(folder);
  WriteFile(folder / "Pindo.exe", "older build");
  WriteFile(folder / "readme.txt", "old readme");
  // Of the 4 MiB drive 1 MiB stays free.
  WriteFile(fs::path(drive) / "filler.bin", std::string(3 << 20, 'f'));
  const auto before = Snapshot(folder);
  SetVersionKey(true, "1014");
  RunOptions run{Parameters(Url("many"), "1015"), {}, 0};
  run.folder = folder;
  Outcome outcome = Start(run);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(outcome.Saw("에러", kFailedText));
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_EQ(VersionValue(), "1014");

  fs::remove(fs::path(drive) / "filler.bin");
  outcome = Start(run);
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_FALSE(outcome.SawTitle("에러"));
  EXPECT_EQ(VersionValue(), "1015");
  const fs::path expected = fs::path(Env("PINDO_E2E_DIR")) / "many";
  int whole = 0;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    std::string bytes = ReadFile(folder / name);
    if (bytes.size() == 200 && bytes == ReadFile(expected / name)) ++whole;
  }
  EXPECT_EQ(whole, 600);
  EXPECT_FALSE(fs::exists(folder / "temp.zip"));
  fs::remove_all(folder);
}

}  // namespace
