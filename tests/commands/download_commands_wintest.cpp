// Queueing downloads from a browse tab into the download list and the record table:
// the checks against the disk and the list, rows grouped by owner, folder walks.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_link.h"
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
#include "client/ui/pages.h"
#include "client/ui/ui_handlers.h"
#include "central/support/fake_central_io.h"
#include "tests/support/exit_in_modal.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_text.h"

namespace {

// Session record, peer network and tables below are allocated from this one arena, so it must be
// reserved before them and released only after they are freed.
Arena arena;

// Runs once around the whole test program, so the windows, the network and the tables are shared
// by the tests; what a single test changes is put back by the fixture's SetUp. The order in SetUp
// matters: Winsock comes before the peer network, and the arena is reserved before anything is
// allocated from it. A failed ASSERT returns at once and leaves the later steps undone.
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
    // Made without WS_VISIBLE and not shown here. It is the parent of the download list and of the
    // controls that a later test makes for itself.
    mainWindow = CreateWindowA("STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                               moduleInstance, nullptr);
    downloadListView = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 400, 300, mainWindow, nullptr,
                                     moduleInstance, nullptr);
    // Columns 0 to 8. The tests read cells 0 to 7, and a report list holds cell texts only for
    // columns it has.
    for (int c = 0; c < 9; ++c) {
      LVCOLUMNA column = {};
      column.mask = LVCF_WIDTH | LVCF_SUBITEM;
      column.cx = 60;
      column.iSubItem = c;
      SendMessageA(downloadListView, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
    }
  }
  void TearDown() override {
    // The reverse of SetUp: connections go while their tables still exist, then the network, the
    // tables and the arena they lie in.
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    StopPeerNetwork();
    FreeTables(0);
    arena.Release();
    StopWinsock();
  }
};
// The initializer runs before main, which is early enough for gtest to call SetUp. gtest owns the
// object and deletes it; the pointer exists only to have something to initialize.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

std::string Cell(int row, int column) { return ListCellText(downloadListView, row, column); }
int Rows() { return ListRowCount(downloadListView); }
// Inserting at the current row count appends, so successive calls keep their order.
void AddRow(const char* owner) { ListInsertRow(downloadListView, Rows(), owner, 0, 9999); }

class DownloadCommandsTest : public testing::Test {
 protected:
  // Some tests also call this themselves to start afresh in the middle of their body. It must
  // therefore clear rows, records, connections and slots that an earlier round left. It does not
  // empty the download folder or the captured boxes; a test that needs that does it on its own.
  void SetUp() override {
    SendMessageA(downloadListView, LVM_DELETEALLITEMS, 0, 0);
    // Records first: a closed connection would start the next waiting download.
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
    records.downloadCount = 0;
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i) FreeResultSlot(i);
    // The tests build partial file paths by adding a backslash and a name, so the folder gets the
    // same separators throughout.
    down = dir.path() + "\\down";
    for (char& c : down)
      if (c == '/') c = '\\';
    // The result is ignored: on a repeated SetUp the folder is already there and the call just
    // fails.
    CreateDirectoryA(down.c_str(), nullptr);
    CopyText(settings.downloadFolder, down.c_str());
    // Slot 0 stands for an open browse tab on the files of "owner". It was freed above, so its
    // buffers are allocated anew and its records start at index 0.
    ResultSlot& s = resultSlots[0];
    s.tabNumber = 0;
    s.mode = RS_BROWSE;
    CopyText(s.ownerId, "owner");
    ASSERT_EQ(AllocBrowseBuffers(0, 64, 64, 1, 1), 1);
    downloadsQueued = 0;
  }
  // Frees only the slot. Records and connections stay until the next SetUp or the environment's
  // TearDown clears them.
  void TearDown() override { FreeResultSlot(0); }
  // A file of the owner in folder `folder`; its result index.
  u32 File(const char* name, u64 size, u32 folder = 0) {
    // The count before the call is passed as the file's number, so the files of a slot are
    // numbered 0, 1, 2 and so on. The address is the loopback one, which keeps connection attempts
    // on this machine.
    return static_cast<u32>(AddResultRecord(0, "owner", name, size, folder, static_cast<u16>(resultSlots[0].recordCount),
                                            inet_addr("127.0.0.1"), 1, MARK_NONE, 0));
  }
  // Looks for the exact bytes of the name, letter case included. Free records are skipped because
  // SetUp frees them by state alone and leaves their old names in place. Gives nullptr if nothing
  // matches.
  const DownloadRecord* RecordOf(const char* name) {
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i)
      if (records.downloads[i].state != DS_FREE && std::string(records.downloads[i].fileName) == name)
        return &records.downloads[i];
    return nullptr;
  }
  // The texts in the order the boxes were captured, so one comparison checks number, order and
  // wording.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const CapturedBox& b : boxes.boxes) out.push_back(b.text);
    return out;
  }
  TempDir dir;
  std::string down;
  // 7 is IDNO. A test that needs another reply sets boxes.answer.
  MessageCapture boxes{7};  // questions are answered No
};

TEST_F(DownloadCommandsTest, FilesOfOneOwnerConnectOneAtATimeAndTheirRowsStayTogether) {
  AddRow("other");
  AddRow("owner");
  AddRow("third");
  u32 a = File("a.mp3", 1000), b = File("b.mp3", 2000), c = File("c.mp3", 1234567);
  // A return of 1 does not prove that a file was queued: the refused and the skipped files in the
  // tests below give 1 as well. 0 comes back when the table is full or the program is exiting.
  for (u32 i : {a, b, c}) EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1);
  // Three files were taken but the value is 1, so it must not be read as the number of new
  // records. The two waiting files did not raise it.
  EXPECT_EQ(downloadsQueued, 1u);
  EXPECT_EQ(RecordOf("a.mp3")->state, DS_CONNECTING);
  EXPECT_EQ(RecordOf("b.mp3")->state, DS_WAITING);
  EXPECT_EQ(RecordOf("c.mp3")->state, DS_WAITING);
  // Three rows from AddRow and three new ones. The files land at rows 2, 3 and 4, and "third"
  // moves from row 2 to row 5.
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
  // Columns 3 to 6 of a row that has received nothing; col - 3 turns the column into the index
  // here. Column 3 is the received count, which the resume test reads again.
  const std::vector<std::string> fresh = {"0", "0.00k", "0%", "0:00'00"};
  for (int col = 3; col <= 6; ++col) EXPECT_EQ(Cell(4, col), fresh[col - 3]);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DownloadCommandsTest, RefusedFilesKeepTheirQueuedMarkAndAddNothing) {
  // Puts a finished file into the download folder itself, under its plain name and without the
  // prefix of a partial file.
  dir.Write("down/there.mp3", "x");
  u32 there = File("there.mp3", 1);
  u32 busy = File("busy.mp3", 5);
  ASSERT_EQ(EnqueueDownload(0, busy, nullptr), 1);
  // Leaves only the boxes of the two refusals for the comparison below.
  boxes.boxes.clear();
  EXPECT_EQ(EnqueueDownload(0, there, nullptr), 1);
  EXPECT_EQ(EnqueueDownload(0, busy, nullptr), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"'there.mp3'\r\n\r\n파일이 다운로드 폴더에 있습니다.",
                                               "'busy.mp3'파일이\r\n\r\n이미 다운로드 중입니다."}));
  // The mark belongs to the search result, not to a download record: this file has the mark
  // although no record was made for it.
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
    // Unlike a refused file, a skipped one keeps no queued mark, and the return value alone would
    // not show the difference.
    EXPECT_EQ(resultSlots[0].records[i].mark, MARK_NONE);
  }
  EXPECT_EQ(records.downloadCount, 0u);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(downloadsQueued, 0u);
}

// A name and the same name in another letter case of its alphabet.
struct CasePair {
  // Becomes the last part of the test's name, so it must be unique among the pairs and consist of
  // letters, digits or underscores, as gtest demands.
  const char* alphabet;
  const char* first;
  const char* other;
};
// The case changes in both directions within a pair, as in "Song.mp3" and "song.MP3". Folding just
// one of the two names would therefore not make them equal. The non-ASCII names are written as
// escapes so that the encoding of the source cannot alter their bytes.
const CasePair kCasePairs[] = {
    {"ascii", "Song.mp3", "song.MP3"},
    {"fullwidth", "\xa3\xd3\xa3\xef\xa3\xee\xa3\xe7.mp3", "\xa3\xf3\xa3\xcf\xa3\xce\xa3\xc7.mp3"},
    {"greek", "\xa5\xc1\xa5\xe2.mp3", "\xa5\xe1\xa5\xc2.mp3"},
    {"cyrillic", "\xac\xa1\xac\xf1.mp3", "\xac\xd1\xac\xc1.mp3"},
    {"roman", "\xa5\xb0\xa5\xa2.mp3", "\xa5\xa1\xa5\xb1.mp3"},
    {"latin", "\xa8\xa1\xa9\xaf.mp3", "\xa9\xa1\xa8\xaf.mp3"},
};

// gtest finds this by argument lookup, so it has to be in the namespace of CasePair. A failure
// then shows the alphabet instead of the raw bytes of the struct.
void PrintTo(const CasePair& c, std::ostream* os) { *os << c.alphabet; }

// The code-page names go through the A calls, as the client's own do.
bool WriteAnsiFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties a file that already exists, so the size afterwards is exactly that of
  // `bytes`. A short write counts as a failure.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}
// Gives -1 for a file that cannot be found, which keeps it apart from an empty file with 0. The
// high half is widened before the shift, since a 32-bit value cannot be shifted by 32; high 1 and
// low 0 give 4294967296.
long long AnsiFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

class LetterCaseTest : public DownloadCommandsTest, public testing::WithParamInterface<CasePair> {};

// The first name is a running download with 1200 bytes on the disk. Queueing the other name must
// end at the check against the list, before the check for a partial file can ask anything.
TEST_P(LetterCaseTest, ANameInAnotherLetterCaseIsTheSameDownload) {
  const CasePair& c = GetParam();
  const std::string partial = down + "\\[Pindo-Share]-" + c.first;
  u32 first = File(c.first, 5000);
  ASSERT_EQ(EnqueueDownload(0, first, nullptr), 1);
  ASSERT_EQ(RecordOf(c.first)->state, DS_CONNECTING);
  ASSERT_TRUE(WriteAnsiFile(partial, std::string(1200, 'p')));  // its partial file
  // The file system opens the running download's partial file under the other name.
  ASSERT_EQ(AnsiFileSize(down + "\\[Pindo-Share]-" + c.other), 1200);
  // Clears the boxes so that the comparison below sees only what the second name causes.
  boxes.boxes.clear();
  // The overwrite question must not come up for the running download's file.
  std::atomic<bool> stop{false}, asked{false};
  // A modal dialog would keep EnqueueDownload from returning, so a second thread looks for it. It
  // notes the dialog and cancels it, which turns a hang into a failed expectation.
  std::thread watch([&] {
    while (!stop) {
      HWND dialog = FindOwnWindow(nullptr, "파일 덮어쓰기");
      if (dialog && IsWindowVisible(dialog)) {
        asked = true;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
      Sleep(25);
    }
  });
  // The size differs from the first file's 5000, so the refusal rests on the name and not on an
  // equal size.
  u32 other = File(c.other, 7000);
  EXPECT_EQ(EnqueueDownload(0, other, nullptr), 1);
  // The thread is joined before `asked` is read, so its last pass is included.
  stop = true;
  watch.join();
  EXPECT_FALSE(asked);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string("'") + c.other + "'파일이\r\n\r\n이미 다운로드 중입니다."});
  EXPECT_EQ(records.downloadCount, 1u);
  // The running download's partial file was neither cut nor deleted.
  EXPECT_EQ(AnsiFileSize(partial), 1200);
}

INSTANTIATE_TEST_SUITE_P(Alphabets, LetterCaseTest, testing::ValuesIn(kCasePairs),
                         [](const testing::TestParamInfo<CasePair>& info) { return std::string(info.param.alphabet); });

TEST_F(DownloadCommandsTest, StoppedRecordIsReplacedAndThePartialFileResumedThroughTheDialog) {
  u32 i = File("song.mp3", 5000);
  ASSERT_EQ(EnqueueDownload(0, i, nullptr), 1);
  // Closing the outbound connections stands for the uploader going away. The record stays in the
  // table as stopped and is what the second EnqueueDownload meets.
  for (u32 s = 0; s < PEER_SLOTS; ++s) CloseOutboundConnection(s);
  EXPECT_EQ(RecordOf("song.mp3")->state, DS_STOPPED) << "a lost connection stops the download";
  dir.Write("down/[Pindo-Share]-song.mp3", std::string(1200, 'p'));

  // The overwrite dialog opens with its question; "이어받기" keeps the partial file.
  std::atomic<bool> seen{false};
  // A plain string written by the other thread; it may be read only after the join.
  std::string question;
  std::thread answer([&] {
    // Up to 200 tries with 25 ms between them, about five seconds. The Sleep is in the loop
    // header, so the `continue` below waits too.
    for (int n = 0; n < 200 && !seen; ++n, Sleep(25)) {
      HWND dialog = FindOwnWindow(nullptr, "파일 덮어쓰기");
      if (!dialog || !IsWindowVisible(dialog)) continue;
      char text[256] = {};
      GetDlgItemTextA(dialog, 1013, text, sizeof text);
      question = text;
      // Sent, not posted: the choice is made before the OK that follows can close the dialog. The
      // OK is posted so that the thread need not wait for the closing.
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
  // The record and its row count what the partial file holds from the start.
  EXPECT_EQ(RecordOf("song.mp3")->received, 1200u);
  // Column 3 of the row shows the count with digit grouping, so 1200 reads "1,200".
  EXPECT_EQ(Cell(0, 3), "1,200");

  // A second file of the same owner waits; its count follows its own partial file,
  // and so does what the stopped record keeps.
  u32 k = File("tune.mp3", 9000);
  dir.Write("down/[Pindo-Share]-tune.mp3", std::string(700, 't'));
  // Must be reset before the second thread starts. With `seen` still true its loop would end at
  // once and the next dialog would stay open with nobody to answer it.
  seen = false;
  std::thread again([&] {
    for (int n = 0; n < 200 && !seen; ++n, Sleep(25)) {
      HWND dialog = FindOwnWindow(nullptr, "파일 덮어쓰기");
      if (!dialog || !IsWindowVisible(dialog)) continue;
      SendDlgItemMessageA(dialog, 1012, BM_CLICK, 0, 0);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      seen = true;
    }
  });
  EXPECT_EQ(EnqueueDownload(0, k, nullptr), 1);
  again.join();
  ASSERT_NE(RecordOf("tune.mp3"), nullptr);
  // song.mp3 holds the connection to this owner, so the new file waits, yet its 700 bytes are
  // already counted.
  EXPECT_EQ(RecordOf("tune.mp3")->state, DS_WAITING);
  EXPECT_EQ(RecordOf("tune.mp3")->received, 700u);
  EXPECT_EQ(Cell(1, 3), "700");
}

// A partial file longer than the file cannot be its beginning: it is never offered
// for a resume, only to be deleted for a new download, as a file of another size is.
TEST_F(DownloadCommandsTest, APartialFileLongerThanTheFileIsNotResumed) {
  std::atomic<bool> stop{false};
  std::atomic<int> dialogs{0};
  // EnqueueDownload blocks while its dialog is open, so one thread watches through the whole loop
  // of cases. It also counts the dialogs it finds.
  std::thread watch([&] {  // the overwrite-or-resume dialog is cancelled if it opens
    while (!stop) {
      HWND dialog = FindOwnWindow(nullptr, "파일 덮어쓰기");
      if (dialog && IsWindowVisible(dialog)) {
        ++dialogs;
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
      Sleep(20);
    }
  });
  const std::string question =
      "'long.bin'파일과 같은 이름의\r\n\r\n크기가 다른 파일이 다운로드 중에 있습니다. 지우고 다시 받으시겠습니까?";
  // The file has 1023 bytes in each case. A partial file of 1024 is one byte too long and brings
  // the question, with the answer deciding whether it stays; one of 1023 just fits and brings the
  // resume dialog instead. That puts both sides of the limit next to each other.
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
    // Starts each case with an empty list and a new slot 0. The boxes are not part of SetUp, hence
    // the clear that follows.
    SetUp();
    boxes.boxes.clear();
    boxes.answer = c.answer;
    dialogs = 0;
    dir.Write("down/[Pindo-Share]-long.bin", std::string(c.partial, 'p'));
    u32 i = File("long.bin", 1023);
    EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1) << c.name;
    EXPECT_EQ(RecordOf("long.bin") != nullptr, c.wantQueued) << c.name;
    // The deleted partial file must not leave its length behind as the received count. The second
    // test for a record avoids a null pointer if the expectation above failed.
    if (c.wantQueued && RecordOf("long.bin")) {
      EXPECT_EQ(RecordOf("long.bin")->received, 0u) << c.name;
    }
    EXPECT_EQ(!Texts().empty() && Texts()[0] == question, c.wantAsked) << c.name;
    // No question asked means no box of another kind either.
    if (!c.wantAsked) {
      EXPECT_TRUE(Texts().empty()) << c.name;
    }
    EXPECT_EQ(dialogs > 0, c.wantDialog) << c.name;
    // Asks the file system directly, because a missing file has to be told apart from an empty
    // one.
    DWORD attributes = GetFileAttributesA((down + "\\[Pindo-Share]-long.bin").c_str());
    if (c.wantLeft < 0)
      EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << c.name;
    else
      EXPECT_EQ(static_cast<long>(dir.Read("down/[Pindo-Share]-long.bin").size()), c.wantLeft) << c.name;
    // Ends the connection of a case that was queued and gives back the slot before the next round.
    for (u32 s = 0; s < PEER_SLOTS; ++s) CloseOutboundConnection(s);
    FreeResultSlot(0);
  }
  boxes.answer = IDNO;
  // The thread uses `stop` and `dialogs` by reference, so it has to end before they go out of
  // scope.
  stop = true;
  watch.join();
}

TEST_F(DownloadCommandsTest, FullTableTakesTheFirstCompleteRecordOrRefuses) {
  // A table without a free record in which only number 700 is finished. The distinct names show
  // afterwards which record was overwritten.
  for (u32 n = 0; n < MAX_DOWNLOADS; ++n) {
    records.downloads[n].state = n == 700 ? DS_COMPLETE : DS_STOPPED;
    CopyText(records.downloads[n].fileName, ("f" + std::to_string(n)).c_str());
  }
  // The records were written directly, so the count has to be set by hand to match them.
  records.downloadCount = MAX_DOWNLOADS;
  u32 i = File("new.mp3", 3);
  EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1);
  EXPECT_EQ(std::string(records.downloads[700].fileName), "new.mp3");
  // Record 700 now belongs to new.mp3 and is no longer complete, so nothing is left to replace.
  // The call gives 0 and shows the box.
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
  // 0 reports that no folder was picked; the other picker in these tests gives 1 together with a
  // path.
  return 0;
}

TEST_F(DownloadCommandsTest, FullTableQueuesNothingWhenTheExitCameDuringThePurgesPicker) {
  // Record 700 is complete and 701 waits for the same uploader "up". The other records are stopped
  // and have an empty uploader, so 701 is the one that closing the connection can start.
  for (u32 n = 0; n < MAX_DOWNLOADS; ++n) {
    records.downloads[n].state = n == 700 ? DS_COMPLETE : n == 701 ? DS_WAITING : DS_STOPPED;
    CopyText(records.downloads[n].fileName, ("f" + std::to_string(n)).c_str());
    CopyText(records.downloads[n].uploaderId, n == 700 || n == 701 ? "up" : "");
  }
  records.downloadCount = MAX_DOWNLOADS;
  // Gives the complete record a connection, without which the purge would have nothing to close
  // and the picker would not be reached.
  ASSERT_EQ(OpenDownloadConnection(inet_addr("127.0.0.1"), 1, 700), 1);
  // This folder was not created, so starting the waiting file has to ask for one.
  CopyText(settings.downloadFolder, (down + "\\gone").c_str());
  // The state, the picker and the tick flag are globals shared with the other tests, so they are
  // saved here and put back later.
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
  // Shows that the exit was really reached inside the picker; without it the expectations below
  // could hold for another reason.
  EXPECT_EQ(appState, APP_EXITING);
  EXPECT_EQ(std::string(records.downloads[700].fileName), "f700") << "no record is written once the program ends";
  EXPECT_EQ(peerNetwork.outboundCount, 0u);
  EXPECT_EQ(downloadsQueued, 0u);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Texts().empty()) << "no box once the program ends";
  // Put back last, because the checks above still read the state that the exit left.
  appState = savedState;
}

TEST_F(DownloadCommandsTest, FolderWalksKeepTheTreeAndNeverLeaveTheDownloadFolder) {
  // 0 "top" > 1 "sub" > 2 "deeper"; 3 ".." and 4 "a\b" under top are skipped with
  // everything beneath them.
  for (auto f : std::vector<std::pair<const char*, u16>>{{"top", 0}, {"sub", 0}, {"deeper", 1}, {"..", 0}, {"a\\b", 0},
                                                          {"x", 3}})
    ASSERT_EQ(AddResultFolder(0, f.first, f.second), 1);
  // The last argument is the folder index. evil.txt lies directly in "..", index 3, and worse.txt
  // in "x", index 5, whose parent is 3, so the second one checks that the skip reaches deeper
  // levels.
  File("t.txt", 1, 0);
  File("s.txt", 2, 1);
  File("d.txt", 3, 2);
  File("evil.txt", 4, 3);
  File("worse.txt", 5, 5);
  EXPECT_EQ(EnqueueFolderTree(0, 0, "top"), 1);
  // Gives "-" if there is no record, since an empty subfolder is a valid result for the flat walk.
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
  // Added in another order than expected below, so the rows can come out right only through the
  // order of the walk.
  File("d.txt", 3, 2);
  File("t.txt", 1, 0);
  File("s.txt", 2, 1);
  EXPECT_EQ(EnqueueFolderFlat(0, 0), 1);
  std::vector<std::string> order;
  for (int r = 0; r < Rows(); ++r) order.push_back(Cell(r, 1));
  EXPECT_EQ(order, (std::vector<std::string>{"t.txt", "s.txt", "d.txt"}));
  // An empty subfolder means the file goes directly into the download folder, although it came
  // from two levels down.
  EXPECT_EQ(sub("d.txt"), "");
}

TEST_F(DownloadCommandsTest, DownloadsQueuedGoesToTheCentralServerOnlyWhenSomethingWasQueued) {
  {
    // The inner block ends this link before the second one is made. With downloadsQueued at 0 from
    // SetUp nothing may be sent.
    CentralLinkFixture link;
    FinishDownloadCommand();
    EXPECT_TRUE(link.SentPlain().empty());
  }
  CentralLinkFixture link;
  // Set directly, so the sending is tested without a real download.
  downloadsQueued = 1;
  FinishDownloadCommand();
  std::vector<u8> plain = link.SentPlain();
  // Six bytes are a packet that is only its header. The kind is in bytes 4 and 5, low byte first,
  // so 21 arrives as 21 and 0.
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[4] | plain[5] << 8, 21);
}

// The download folder's picker of a command is open when the central server sends
// the client back to the login dialog (kind 240): the new connection is made while
// the user still picks; with `loginDone` the new login has gone out too.
CentralLinkFixture* pickerLink = nullptr;
// The picker's signature has no room for extra arguments, so the test hands it the folder and the
// variant through these globals.
std::string pickedFolder;
bool loginDone = false;
// Plays a whole change of login within one call. The link is reset before the sent bytes are
// cleared, so what remains belongs to the new connection. It then succeeds like a normal pick and
// returns 1 with a valid folder, so the command cannot notice the change from the result. `out`
// must have room for 260 bytes.
int PickerOutlivedByALogin(const char*, char* out) {
  appState = APP_LOGIN_DIALOG;
  ResetCentralLink();
  pickerLink->io.sent.clear();  // from here on the new connection's stream
  appState = APP_CONNECT;
  OnCentralSocketEvent(CENTRAL_EVENT_CONNECT);
  appState = APP_LOGIN_SEQUENCE;
  if (loginDone) RunLoginSequenceStep();
  CopyText(out, 260, pickedFolder.c_str());
  return 1;
}

// The kinds of the packets in a plain stream.
std::vector<u16> KindsOf(const std::vector<u8>& plain) {
  // Walks the stream by the length in bytes 2 and 3, which includes the six bytes of the header. A
  // length below 6 ends the walk; a length of 0 would otherwise keep `at` in place for good. Fewer
  // than six bytes at the end are ignored.
  std::vector<u16> kinds;
  for (size_t at = 0; at + 6 <= plain.size();) {
    u16 length = static_cast<u16>(plain[at + 2] | plain[at + 3] << 8);
    if (length < 6) break;
    kinds.push_back(static_cast<u16>(plain[at + 4] | plain[at + 5] << 8));
    at += length;
  }
  return kinds;
}

TEST_F(DownloadCommandsTest, ACommandThatOutlivedItsLoginInThePickerSendsNothingToTheNextServer) {
  HWND tabs = CreateWindowA(WC_TABCONTROLA, "", WS_CHILD, 0, 0, 300, 100, mainWindow, nullptr, moduleInstance, nullptr);
  for (int t = 0; t < 6; ++t) {
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    // pszText is not const because the struct also serves for reading texts back; an insert only
    // reads it.
    item.pszText = const_cast<char*>("t");
    SendMessageA(tabs, TCM_INSERTITEMA, t, reinterpret_cast<LPARAM>(&item));
  }
  // Index 5 is the last of the six tabs made above.
  SendMessageA(tabs, TCM_SETCURSEL, 5, 0);
  HWND browse = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 300, 100, mainWindow, nullptr,
                              moduleInstance, nullptr);
  LVCOLUMNA column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 60;
  SendMessageA(browse, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  // The test's own controls take the place of the global ones, so the old values are kept for the
  // end.
  HWND savedTabs = tabControl, savedBrowse = browseLists[0];
  u32 savedMap = tabSlotMap[0], savedState = appState, savedReady = tickReady;
  FolderPicker savedPicker = folderPicker;
  tabControl = tabs;
  browseLists[0] = browse;
  tabSlotMap[0] = 0;
  folderPicker = PickerOutlivedByALogin;
  pickedFolder = down;
  CopyText(loginTarget.loginId, "tester01");
  CopyText(loginTarget.loginPassword, "secret");

  // Two orders of events: the new login is sent either after the command has returned or while its
  // picker is still open. In both the old command must add nothing to the new stream.
  for (bool done : {false, true}) {
    SCOPED_TRACE(done ? "the new login went out during the picker" : "the new login follows the picker");
    SetUp();
    CentralLinkFixture link;
    // Points to a local of this round, so it is set anew for each link and cleared after the loop.
    pickerLink = &link;
    loginDone = done;
    u32 i = File("song.mp3", 5);
    SendMessageA(browse, LVM_DELETEALLITEMS, 0, 0);
    // The row carries the result index `i`, which leads from the selected row back to the file's
    // record in slot 0.
    ListInsertRow(browse, 0, "song.mp3", 0, i);
    LVITEMA select = {};
    select.stateMask = select.state = LVIS_SELECTED;
    SendMessageA(browse, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
    // A folder that does not exist makes the command call the picker, and with it the change of
    // login.
    CopyText(settings.downloadFolder, (down + "\\gone").c_str());
    appState = APP_ONLINE;
    tickReady = 1;  // a command runs between ticks
    DownloadSelected(SELECT_FILES, nullptr);
    if (!done) RunLoginSequenceStep();
    std::vector<u16> kinds = KindsOf(link.SentPlain());
    // front and back below need at least one element, so an empty list has to stop the test here.
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), 244) << "the login stream comes first";
    EXPECT_EQ(kinds.back(), 16) << "and ends with the login";
    // 21 is the kind that FinishDownloadCommand sends after something was queued, as the test
    // before this one shows.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 21), 0);
    EXPECT_EQ(RecordOf("song.mp3"), nullptr) << "nothing is queued under another login";
    CloseOutboundConnection(0);
  }

  pickerLink = nullptr;
  folderPicker = savedPicker;
  tickReady = savedReady;
  appState = savedState;
  tabSlotMap[0] = savedMap;
  tabControl = savedTabs;
  browseLists[0] = savedBrowse;
  // Destroyed only after the globals no longer refer to them.
  DestroyWindow(browse);
  DestroyWindow(tabs);
}

}  // namespace
