// Queueing downloads from a browse tab into the download list and the record table:
// the checks against the disk and the list, rows grouped by owner, folder walks.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_socket.h"
#include "client/engine/helpers.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/download_commands.h"
#include "client/ui/list_rows.h"
#include "client/ui/main_window.h"
#include "central/support/fake_central_io.h"
#include "tests/support/exit_in_modal.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

Arena arena;

class Environment : public testing::Environment {
 public:
  void SetUp() override {
    moduleInstance = GetModuleHandleA(nullptr);
    InitCommonControls();
    ASSERT_EQ(StartWinsock(), 1);
    ASSERT_EQ(arena.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(arena), 1);
    ASSERT_EQ(StartPeerNetwork(arena), 1);
    ASSERT_EQ(AllocTables(arena), 1);
    CopyText(session->ownId, "me");
    mainWindow = CreateWindowA("STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                               moduleInstance, nullptr);
    downloadListView = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 400, 300, mainWindow, nullptr,
                                     moduleInstance, nullptr);
    for (int c = 0; c < 9; ++c) {
      LVCOLUMNA column = {};
      column.mask = LVCF_WIDTH | LVCF_SUBITEM;
      column.cx = 60;
      column.iSubItem = c;
      SendMessageA(downloadListView, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
    }
  }
  void TearDown() override {
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    StopPeerNetwork();
    FreeTables(0);
    arena.Release();
    StopWinsock();
  }
};
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

std::string Cell(int row, int column) { return ListCellText(downloadListView, row, column); }
int Rows() { return ListRowCount(downloadListView); }
void AddRow(const char* owner) { ListInsertRow(downloadListView, Rows(), owner, 0, 9999); }

class DownloadCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    SendMessageA(downloadListView, LVM_DELETEALLITEMS, 0, 0);
    // Records first: a closed connection would start the next waiting download.
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
    records.downloadCount = 0;
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i) FreeResultSlot(i);
    down = dir.path() + "\\down";
    for (char& c : down)
      if (c == '/') c = '\\';
    CreateDirectoryA(down.c_str(), nullptr);
    CopyText(settings.downloadFolder, down.c_str());
    ResultSlot& s = resultSlots[0];
    s.tabNumber = 0;
    s.mode = RS_BROWSE;
    CopyText(s.ownerId, "owner");
    ASSERT_EQ(AllocBrowseBuffers(0, 64, 64, 1, 1), 1);
    downloadsQueued = 0;
  }
  void TearDown() override { FreeResultSlot(0); }
  // A file of the owner in folder `folder`; its result index.
  u32 File(const char* name, u64 size, u32 folder = 0) {
    return static_cast<u32>(AddResultRecord(0, "owner", name, size, folder, static_cast<u16>(resultSlots[0].recordCount),
                                            inet_addr("127.0.0.1"), 1, MARK_NONE, 0));
  }
  const DownloadRecord* RecordOf(const char* name) {
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i)
      if (records.downloads[i].state != DS_FREE && std::string(records.downloads[i].fileName) == name)
        return &records.downloads[i];
    return nullptr;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const CapturedBox& b : boxes.boxes) out.push_back(b.text);
    return out;
  }
  TempDir dir;
  std::string down;
  MessageCapture boxes{7};  // questions are answered No
};

TEST_F(DownloadCommandsTest, FilesOfOneOwnerConnectOneAtATimeAndTheirRowsStayTogether) {
  AddRow("other");
  AddRow("owner");
  AddRow("third");
  u32 a = File("a.mp3", 1000), b = File("b.mp3", 2000), c = File("c.mp3", 1234567);
  for (u32 i : {a, b, c}) EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1);
  EXPECT_EQ(downloadsQueued, 1u);
  EXPECT_EQ(RecordOf("a.mp3")->state, DS_CONNECTING);
  EXPECT_EQ(RecordOf("b.mp3")->state, DS_WAITING);
  EXPECT_EQ(RecordOf("c.mp3")->state, DS_WAITING);
  ASSERT_EQ(Rows(), 6);
  std::vector<std::string> owners;
  for (int r = 0; r < Rows(); ++r) owners.push_back(Cell(r, 0));
  // Each new row goes right after the first run of the owner's rows.
  EXPECT_EQ(owners, (std::vector<std::string>{"other", "owner", "owner", "owner", "owner", "third"}));
  EXPECT_EQ(Cell(2, 1), "a.mp3");
  EXPECT_EQ(Cell(2, 7), "연결중");
  EXPECT_EQ(Cell(3, 1), "b.mp3");
  EXPECT_EQ(Cell(4, 1), "c.mp3");
  EXPECT_EQ(Cell(4, 2), "1,234,567");
  EXPECT_EQ(Cell(4, 7), "대기중");
  const std::vector<std::string> fresh = {"0", "0.00k", "0%", "0:00'00"};
  for (int col = 3; col <= 6; ++col) EXPECT_EQ(Cell(4, col), fresh[col - 3]);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DownloadCommandsTest, RefusedFilesKeepTheirQueuedMarkAndAddNothing) {
  dir.Write("down/there.mp3", "x");
  u32 there = File("there.mp3", 1);
  u32 busy = File("busy.mp3", 5);
  ASSERT_EQ(EnqueueDownload(0, busy, nullptr), 1);
  boxes.boxes.clear();
  EXPECT_EQ(EnqueueDownload(0, there, nullptr), 1);
  EXPECT_EQ(EnqueueDownload(0, busy, nullptr), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"'there.mp3'\r\n\r\n파일이 다운로드 폴더에 있습니다.",
                                               "'busy.mp3'파일이\r\n\r\n이미 다운로드 중입니다."}));
  EXPECT_EQ(resultSlots[0].records[there].mark, MARK_QUEUED);
  EXPECT_EQ(RecordOf("there.mp3"), nullptr);
  EXPECT_EQ(records.downloadCount, 1u);
}

TEST_F(DownloadCommandsTest, NamesThatAreNotPlainAreSkippedWithoutAWord) {
  // "NUL" would be reported as already in the download folder, "CON" would download
  // into a device, "..." and ".. " would share one partial file, and ".." with half
  // a double-byte character would name the download folder's parent.
  for (const char* name : {"..", ".", "a\\b.mp3", "a/b.mp3", "c:x.mp3", "", "CON", "con.mp3", "NUL", "Com1.txt",
                           "CONIN$", "...", ".. ", "song.mp3.", "..\xFE", "..\x81", "..\xA1", "a\xB0\\b", "a|b",
                           "a*b", "a?b", "a<b>", "a\"b", "a\tb"}) {
    SCOPED_TRACE(name);
    u32 i = File(name, 10);
    EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1);
    EXPECT_EQ(resultSlots[0].records[i].mark, MARK_NONE);
  }
  EXPECT_EQ(records.downloadCount, 0u);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(downloadsQueued, 0u);
}

TEST_F(DownloadCommandsTest, ANameInAnotherLetterCaseIsTheSameDownload) {
  u32 first = File("Song.mp3", 5000);
  ASSERT_EQ(EnqueueDownload(0, first, nullptr), 1);
  ASSERT_EQ(RecordOf("Song.mp3")->state, DS_CONNECTING);
  dir.Write("down/[Pindo-Share]-Song.mp3", std::string(1200, 'p'));  // its partial file
  boxes.boxes.clear();
  // The overwrite question must not come up for the running download's file.
  std::atomic<bool> stop{false}, asked{false};
  std::thread watch([&] {
    while (!stop) {
      HWND dialog = FindWindowA(nullptr, "파일 덮어쓰기");
      if (dialog && IsWindowVisible(dialog)) {
        asked = true;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
      Sleep(25);
    }
  });
  u32 other = File("song.MP3", 7000);
  EXPECT_EQ(EnqueueDownload(0, other, nullptr), 1);
  stop = true;
  watch.join();
  EXPECT_FALSE(asked);
  EXPECT_EQ(Texts(), std::vector<std::string>{"'song.MP3'파일이\r\n\r\n이미 다운로드 중입니다."});
  EXPECT_EQ(records.downloadCount, 1u);
  EXPECT_EQ(dir.Read("down/[Pindo-Share]-Song.mp3").size(), 1200u);
}

TEST_F(DownloadCommandsTest, StoppedRecordIsReplacedAndThePartialFileResumedThroughTheDialog) {
  u32 i = File("song.mp3", 5000);
  ASSERT_EQ(EnqueueDownload(0, i, nullptr), 1);
  for (u32 s = 0; s < PEER_SLOTS; ++s) CloseOutboundConnection(s);
  EXPECT_EQ(RecordOf("song.mp3")->state, DS_STOPPED) << "a lost connection stops the download";
  dir.Write("down/[Pindo-Share]-song.mp3", std::string(1200, 'p'));

  // The overwrite dialog opens with its question; "이어받기" keeps the partial file.
  std::atomic<bool> seen{false};
  std::string question;
  std::thread answer([&] {
    for (int n = 0; n < 200 && !seen; ++n, Sleep(25)) {
      HWND dialog = FindWindowA(nullptr, "파일 덮어쓰기");
      if (!dialog || !IsWindowVisible(dialog)) continue;
      char text[256] = {};
      GetDlgItemTextA(dialog, 1013, text, sizeof text);
      question = text;
      SendDlgItemMessageA(dialog, 1012, BM_CLICK, 0, 0);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      seen = true;
    }
  });
  EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1);
  answer.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(question, "'song.mp3'이름의 받던 파일이 존재 합니다.");
  EXPECT_EQ(records.downloadCount, 1u) << "the stopped record was replaced";
  EXPECT_EQ(RecordOf("song.mp3")->state, DS_CONNECTING);
  EXPECT_EQ(dir.Read("down/[Pindo-Share]-song.mp3").size(), 1200u) << "the partial file stays for the resume";
}

// A partial file longer than the file cannot be its beginning: it is never offered
// for a resume, only to be deleted for a new download, as a file of another size is.
TEST_F(DownloadCommandsTest, APartialFileLongerThanTheFileIsNotResumed) {
  std::atomic<bool> stop{false};
  std::atomic<int> dialogs{0};
  std::thread watch([&] {  // the overwrite-or-resume dialog is cancelled if it opens
    while (!stop) {
      HWND dialog = FindWindowA(nullptr, "파일 덮어쓰기");
      if (dialog && IsWindowVisible(dialog)) {
        ++dialogs;
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
      Sleep(20);
    }
  });
  const std::string question =
      "'long.bin'파일과 같은 이름의\r\n\r\n크기가 다른 파일이 다운로드 중에 있습니다. 지우고 다시 받으시겠습니까?";
  struct Case {
    const char* name;
    size_t partial;
    int answer;
    bool wantQueued, wantAsked, wantDialog;
    long wantLeft;  // bytes of the partial file afterwards, -1 none
  } cases[] = {
      {"one byte longer, kept", 1024, IDNO, false, true, false, 1024},
      {"one byte longer, deleted", 1024, IDYES, true, true, false, -1},
      {"much longer, kept", 5000, IDNO, false, true, false, 5000},
      {"as long as the file: the resume dialog", 1023, IDNO, false, false, true, 1023},
  };
  for (const Case& c : cases) {
    SetUp();
    boxes.boxes.clear();
    boxes.answer = c.answer;
    dialogs = 0;
    dir.Write("down/[Pindo-Share]-long.bin", std::string(c.partial, 'p'));
    u32 i = File("long.bin", 1023);
    EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1) << c.name;
    EXPECT_EQ(RecordOf("long.bin") != nullptr, c.wantQueued) << c.name;
    if (c.wantQueued && RecordOf("long.bin")) EXPECT_EQ(RecordOf("long.bin")->received, 0u) << c.name;
    EXPECT_EQ(!Texts().empty() && Texts()[0] == question, c.wantAsked) << c.name;
    if (!c.wantAsked) EXPECT_TRUE(Texts().empty()) << c.name;
    EXPECT_EQ(dialogs > 0, c.wantDialog) << c.name;
    DWORD attributes = GetFileAttributesA((down + "\\[Pindo-Share]-long.bin").c_str());
    if (c.wantLeft < 0)
      EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << c.name;
    else
      EXPECT_EQ(static_cast<long>(dir.Read("down/[Pindo-Share]-long.bin").size()), c.wantLeft) << c.name;
    for (u32 s = 0; s < PEER_SLOTS; ++s) CloseOutboundConnection(s);
    FreeResultSlot(0);
  }
  boxes.answer = IDNO;
  stop = true;
  watch.join();
}

TEST_F(DownloadCommandsTest, FullTableTakesTheFirstCompleteRecordOrRefuses) {
  for (u32 n = 0; n < MAX_DOWNLOADS; ++n) {
    records.downloads[n].state = n == 700 ? DS_COMPLETE : DS_STOPPED;
    CopyText(records.downloads[n].fileName, ("f" + std::to_string(n)).c_str());
  }
  records.downloadCount = MAX_DOWNLOADS;
  u32 i = File("new.mp3", 3);
  EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1);
  EXPECT_EQ(std::string(records.downloads[700].fileName), "new.mp3");
  u32 j = File("more.mp3", 3);
  EXPECT_EQ(EnqueueDownload(0, j, nullptr), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "다운로드 상태인 파일이 너무 많습니다.\r\n\r\n다운로드 리스트를 정리한후 다운로드를 받으세요"});
}

// The purge of the full table closes the finished record's connection, which starts
// the uploader's waiting file; with the download folder gone that asks for one, and a
// tick may reach the exit inside the picker: then nothing is queued.
int PickerOutlivedByTheExit(const char*, char*) {
  TickToTheExit();
  return 0;
}

TEST_F(DownloadCommandsTest, FullTableQueuesNothingWhenTheExitCameDuringThePurgesPicker) {
  for (u32 n = 0; n < MAX_DOWNLOADS; ++n) {
    records.downloads[n].state = n == 700 ? DS_COMPLETE : n == 701 ? DS_WAITING : DS_STOPPED;
    CopyText(records.downloads[n].fileName, ("f" + std::to_string(n)).c_str());
    CopyText(records.downloads[n].uploaderId, n == 700 || n == 701 ? "up" : "");
  }
  records.downloadCount = MAX_DOWNLOADS;
  ASSERT_EQ(OpenDownloadConnection(inet_addr("127.0.0.1"), 1, 700), 1);
  CopyText(settings.downloadFolder, (down + "\\gone").c_str());
  u32 savedState = appState;
  appState = APP_ONLINE;
  FolderPicker savedPicker = folderPicker;
  folderPicker = PickerOutlivedByTheExit;
  u32 savedReady = tickReady;
  tickReady = 1;  // a command runs between ticks
  u32 i = File("new.mp3", 3);
  EXPECT_EQ(EnqueueDownload(0, i, nullptr), 0);
  tickReady = savedReady;
  folderPicker = savedPicker;
  EXPECT_EQ(appState, APP_EXITING);
  EXPECT_EQ(std::string(records.downloads[700].fileName), "f700") << "no record is written once the program ends";
  EXPECT_EQ(peerNetwork.outboundCount, 0u);
  EXPECT_EQ(downloadsQueued, 0u);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Texts().empty()) << "no box once the program ends";
  appState = savedState;
}

TEST_F(DownloadCommandsTest, FolderWalksKeepTheTreeAndNeverLeaveTheDownloadFolder) {
  // 0 "top" > 1 "sub" > 2 "deeper"; 3 ".." and 4 "a\b" under top are skipped with
  // everything beneath them.
  for (auto f : std::vector<std::pair<const char*, u16>>{{"top", 0}, {"sub", 0}, {"deeper", 1}, {"..", 0}, {"a\\b", 0},
                                                          {"x", 3}})
    ASSERT_EQ(AddResultFolder(0, f.first, f.second), 1);
  File("t.txt", 1, 0);
  File("s.txt", 2, 1);
  File("d.txt", 3, 2);
  File("evil.txt", 4, 3);
  File("worse.txt", 5, 5);
  EXPECT_EQ(EnqueueFolderTree(0, 0, "top"), 1);
  auto sub = [&](const char* n) { return std::string(RecordOf(n) ? RecordOf(n)->subfolder : "-"); };
  EXPECT_EQ(sub("t.txt"), "top");
  EXPECT_EQ(sub("s.txt"), "top\\sub");
  EXPECT_EQ(sub("d.txt"), "top\\sub\\deeper");
  EXPECT_EQ(RecordOf("evil.txt"), nullptr);
  EXPECT_EQ(RecordOf("worse.txt"), nullptr);
  EXPECT_TRUE(DirectoryExists((down + "\\top\\sub\\deeper").c_str()));
  EXPECT_FALSE(DirectoryExists((dir.path() + "\\x").c_str()));

  // Flat: the same folder's files land in the download folder itself, own files first.
  SetUp();
  for (auto f : std::vector<std::pair<const char*, u16>>{{"top", 0}, {"sub", 0}, {"deeper", 1}})
    ASSERT_EQ(AddResultFolder(0, f.first, f.second), 1);
  File("d.txt", 3, 2);
  File("t.txt", 1, 0);
  File("s.txt", 2, 1);
  EXPECT_EQ(EnqueueFolderFlat(0, 0), 1);
  std::vector<std::string> order;
  for (int r = 0; r < Rows(); ++r) order.push_back(Cell(r, 1));
  EXPECT_EQ(order, (std::vector<std::string>{"t.txt", "s.txt", "d.txt"}));
  EXPECT_EQ(sub("d.txt"), "");
}

TEST_F(DownloadCommandsTest, DownloadsQueuedGoesToTheCentralServerOnlyWhenSomethingWasQueued) {
  {
    CentralLinkFixture link;
    FinishDownloadCommand();
    EXPECT_TRUE(link.SentPlain().empty());
  }
  CentralLinkFixture link;
  downloadsQueued = 1;
  FinishDownloadCommand();
  std::vector<u8> plain = link.SentPlain();
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[4] | plain[5] << 8, 21);
}

}  // namespace
