// Actions on the selected rows: removing, stopping and resending downloads, adding
// friends, browsing the user behind a row.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_socket.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tables.h"
#include "client/ui/ui_handlers.h"
#include "pages/pages_fixture.h"
#include "tests/support/exit_in_modal.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// The peer network, for the connections a resend opens, and the friend list.
Arena pool;
// Allocated once for the whole run; the fixture puts it back into session before each test, so a
// pointer changed elsewhere does not carry over.
SessionRecord* envSession = nullptr;
// Set up once before the first test and torn down after the last. Winsock and the arena come first
// because the network and the tables are built on them; the way down is the reverse, with the
// connections closed while the network still runs and the arena released only after it has
// stopped.
class PeerEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(StartWinsock(), 1);
    ASSERT_EQ(pool.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(pool), 1);
    envSession = session;
    ASSERT_EQ(StartPeerNetwork(pool), 1);
    ASSERT_EQ(AllocTables(pool), 1);
  }
  void TearDown() override {
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    StopPeerNetwork();
    pool.Release();
    StopWinsock();
  }
};
// The initializer registers the environment before main runs. googletest owns the object from then
// on and deletes it, so it must not be deleted here.
testing::Environment* const peerEnvironment = testing::AddGlobalTestEnvironment(new PeerEnvironment);

// Adds to the page controls a real download folder in a temporary directory, a friend list, a
// server list and captured message boxes. Records, friends and connections are globals, so they
// are emptied around each test.
class ListActionsTest : public PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    friendListView = List({"친구리스트"});
    serverListView = List({"ID", "제목", "파일수", "총용량", "개설시간"});
    down = dir.path() + "\\down";
    // The expected box texts contain this path with backslashes and are compared character by
    // character.
    for (char& c : down)
      if (c == '/') c = '\\';
    CreateDirectoryA(down.c_str(), nullptr);
    CopyText(settings.downloadFolder, down.c_str());
    // An entry whose first character is 0 is a free place in the friend list.
    for (u32 i = 0; i < MAX_FRIENDS; ++i) friendList[i][0] = 0;
    serverList.rowCount = 0;
    session = envSession;
    CopyText(session->ownId, "me");
  }
  void TearDown() override {
    // Records first: a closed connection would start the next waiting download.
    records = RecordTables{};
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    PagesFixture::TearDown();
  }
  // Item index -1 applies the change to every row, and stateMask limits it to the selection bit.
  void SelectAll(HWND list) {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  }
  // Makes record i and a list row that carries i as its parameter. The row goes to the end of the
  // list, so row position and record index agree only when the calls run 0, 1, 2 and so on.
  // Uploads by the same uploader share one address, which the tests on waiting rely on.
  DownloadRecord& Row(u32 i, const char* name, u16 state, const char* uploader = "up") {
    DownloadRecord& d = PutDownload(i, uploader, name, state);
    d.uploaderIp = inet_addr("127.0.0.1");
    d.uploaderPort = 1;
    PutRow(downloadListView, i, uploader);
    return d;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const CapturedBox& b : boxes.boxes) out.push_back(b.text);
    return out;
  }
  TempDir dir;
  std::string down;
  MessageCapture boxes;
};
// Removable rows stand next to each other on purpose. When row 1 is deleted, row 2 moves up into
// its place, and a walk that simply went on to the next position would miss it; the same holds for
// rows 4 and 5. Only the connecting row 0 and the waiting row 3 stay.
TEST_F(ListActionsTest, RemoveTakesOnlyFinishedRowsAndVisitsEverySelectedRow) {
  const u16 states[] = {DS_CONNECTING, DS_STOPPED, DS_COMPLETE, DS_WAITING, DS_NO_SLOT, DS_STOPPED};
  for (u32 i = 0; i < 6; ++i) Row(i, ("f" + std::to_string(i)).c_str(), states[i]);
  SelectAll(downloadListView);
  RemoveSelectedDownloads();
  std::vector<u32> left;
  // The parameter is the record index, which stays the same while positions shift.
  for (const ListRow& r : ReadRows(downloadListView, 1)) left.push_back(r.param);
  EXPECT_EQ(left, (std::vector<u32>{0, 3}));
  for (u32 i : {1u, 2u, 4u, 5u}) EXPECT_EQ(records.downloads[i].state, DS_FREE) << i;
}

TEST_F(ListActionsTest, StoppingAWaitingOrUnconnectedDownloadStopsItAtOnce) {
  Row(0, "waiting", DS_WAITING);
  Row(1, "connecting", DS_CONNECTING);
  Row(2, "done", DS_COMPLETE);
  SelectAll(downloadListView);
  StopSelectedDownloads();
  for (u32 i : {0u, 1u}) {
    EXPECT_EQ(records.downloads[i].state, DS_STOPPED) << i;
    EXPECT_EQ(records.downloads[i].statusTextSet, 1u);
    // The status is column 7, so eight columns have to be read to reach it.
    EXPECT_EQ(ReadRows(downloadListView, 8)[i].cells[7], "전송중지");
  }
  EXPECT_EQ(records.downloads[2].state, DS_COMPLETE);
}

// A download whose uploader took the connection and the request but sends nothing:
// the stop ends the connection at once, so the row is stopped, resendable and
// removable without waiting for the idle limit, and the uploader's next file starts.
TEST_F(ListActionsTest, StoppingAConnectedDownloadThatGetsNoDataClosesItAtOnce) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int size = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  DownloadRecord& d = Row(0, "silent.bin", DS_CONNECTING);
  d.fileSize = 5000;
  d.uploaderPort = ntohs(at.sin_port);
  DownloadRecord& next = Row(1, "next.bin", DS_WAITING);
  next.uploaderPort = d.uploaderPort;
  ASSERT_EQ(OpenDownloadConnection(d.uploaderIp, d.uploaderPort, 0), 1);
  std::string partial = down + "\\[Pindo-Share]-silent.bin";
  DWORD start = GetTickCount();
  while (GetFileAttributesA(partial.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 5000) {
    DispatchOutboundPackets();  // the connect completes and the request goes out
    Sleep(5);
  }
  ASSERT_NE(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES) << "the request was not sent";
  SOCKET uploader = accept(listener, nullptr, nullptr);
  ASSERT_NE(uploader, INVALID_SOCKET);

  SelectRows(downloadListView, {0});
  StopSelectedDownloads();
  EXPECT_EQ(d.state, DS_STOPPED) << "at once, not after the idle limit";
  EXPECT_EQ(d.statusTextSet, 1u);
  EXPECT_EQ(ReadRows(downloadListView, 8)[0].cells[7], "전송중지");
  EXPECT_EQ(GetOutboundIndex(0), 1u) << "the uploader's waiting file took the connection";
  EXPECT_EQ(next.state, DS_CONNECTING);
  EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES) << "its empty partial file went with it";
  // The uploader sees the connection end (after the request it was sent).
  bool closed = false;
  for (DWORD since = GetTickCount(); !closed && GetTickCount() - since < 2000;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(uploader, &readable);
    timeval wait = {0, 100000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
    char bytes[256];
    int n = recv(uploader, bytes, sizeof bytes, 0);
    if (n <= 0) closed = true;
  }
  EXPECT_TRUE(closed) << "closed by the downloader";

  // The stopped row is resent at once (it waits for the uploader's running file).
  ResendSelectedDownloads();
  EXPECT_EQ(d.state, DS_WAITING);
  closesocket(uploader);
  closesocket(listener);
}

// Row 0 starts connecting. Row 1 is found in the download folder, gets a box and is passed over.
// Row 2 names a subfolder that does not exist, which gives the second box and ends the walk, so
// row 3 stays stopped although nothing is wrong with it.
TEST_F(ListActionsTest, ResendStopsAtAMissingSubfolderAndPassesOverFinishedFiles) {
  dir.Write("down/there.bin", "x");
  Row(0, "one.bin", DS_STOPPED, "up0");
  Row(1, "there.bin", DS_STOPPED, "up1");
  CopyText(Row(2, "two.bin", DS_NO_SLOT, "up2").subfolder, "missing");
  Row(3, "three.bin", DS_STOPPED, "up0");
  SelectAll(downloadListView);
  ResendSelectedDownloads();
  EXPECT_EQ(records.downloads[0].state, DS_CONNECTING);
  EXPECT_EQ(ReadRows(downloadListView, 8)[0].cells[7], "연결중");
  EXPECT_EQ(records.downloads[1].state, DS_STOPPED);
  EXPECT_EQ(records.downloads[3].state, DS_STOPPED) << "the rows after the missing folder are left";
  EXPECT_EQ(Texts(), (std::vector<std::string>{"'there.bin'파일이\r\n\r\n다운로드 폴더에 있습니다.",
                                               "'" + down + "\\missing'\r\n\r\n폴더가 존재하지 않습니다."}));

  // With another file of the uploader connecting, a resent row waits.
  SelectRows(downloadListView, {3});
  // Row 3 has the uploader up0 of row 0, which is still connecting, so it is queued instead of
  // connected.
  ResendSelectedDownloads();
  EXPECT_EQ(records.downloads[3].state, DS_WAITING);
  EXPECT_EQ(ReadRows(downloadListView, 8)[3].cells[7], "대기중");
}

// A file left waiting when its uploader's last file ended without a folder to ask
// for is started by the next resend, selected or not; one whose uploader is still
// busy waits on.
TEST_F(ListActionsTest, ResendStartsAWaitingFileWhoseUploaderIsFree) {
  Row(0, "stranded.bin", DS_WAITING, "up0");
  Row(1, "elsewhere.bin", DS_WAITING, "up1");
  Row(2, "running.bin", DS_CONNECTING, "up2");
  Row(3, "behind.bin", DS_WAITING, "up2");
  Row(4, "stopped.bin", DS_STOPPED, "up3");
  SelectRows(downloadListView, {0, 3});
  ResendSelectedDownloads();
  EXPECT_EQ(records.downloads[0].state, DS_CONNECTING);
  EXPECT_EQ(ReadRows(downloadListView, 8)[0].cells[7], "연결중");
  EXPECT_EQ(records.downloads[1].state, DS_CONNECTING) << "not selected, yet no longer stranded";
  EXPECT_EQ(records.downloads[3].state, DS_WAITING) << "its uploader's file is connecting";
  EXPECT_EQ(records.downloads[4].state, DS_STOPPED) << "not selected";
  EXPECT_EQ(peerNetwork.outboundCount, 2u);
  EXPECT_TRUE(Texts().empty());
}

// A finished file of the uploader whose connection has not closed yet still holds
// the one connection to that uploader: a resent file waits for it.
TEST_F(ListActionsTest, ResendWaitsWhileAConnectionToTheUploaderIsStillOpen) {
  DownloadRecord& done = Row(0, "done.bin", DS_COMPLETE);
  ASSERT_EQ(OpenDownloadConnection(done.uploaderIp, done.uploaderPort, 0), 1);
  Row(1, "next.bin", DS_STOPPED);
  SelectRows(downloadListView, {1});
  ResendSelectedDownloads();
  EXPECT_EQ(records.downloads[1].state, DS_WAITING);
  EXPECT_EQ(ReadRows(downloadListView, 8)[1].cells[7], "대기중");
  // The one counted is the connection opened by hand above.
  EXPECT_EQ(peerNetwork.outboundCount, 1u) << "no second connection to the same uploader";
}

// A tick reaches the exit while the resend shows a box: the rows after it are left.
TEST_F(ListActionsTest, ResendEndsWhenTheExitCameDuringItsBox) {
  // appState outlives the test, so it is saved here and put back at the end.
  u32 savedState = appState;
  appState = APP_ONLINE;
  dir.Write("down/there.bin", "x");
  Row(0, "there.bin", DS_STOPPED, "up0");
  Row(1, "one.bin", DS_STOPPED, "up1");
  SelectAll(downloadListView);
  {
    // While this object lives, the box text is collected in its own texts, so it is checked inside
    // the scope.
    ExitDuringFirstBox exitBox;
    ResendSelectedDownloads();
    EXPECT_EQ(exitBox.texts, std::vector<std::string>{"'there.bin'파일이\r\n\r\n다운로드 폴더에 있습니다."});
  }
  EXPECT_EQ(appState, APP_EXITING);
  EXPECT_EQ(records.downloads[1].state, DS_STOPPED);
  EXPECT_EQ(peerNetwork.outboundCount, 0u);
  appState = savedState;
}

// Freeing a finished record closes the connection it still has, which starts the
// uploader's next waiting file and, with the download folder gone, asks for one. Ticks
// run on inside that picker and may reach the exit: then nothing more is freed.
int pickersOpened = 0;
int PickerOutlivedByTheExit(const char*, char*) {
  ++pickersOpened;
  TickToTheExit();
  return 0;
}

// Freeing row 0 closes its connection, which starts next.bin of the same uploader; its folder is
// missing, so the picker opens and the exit comes inside it. Control then returns into the freeing
// loop, which must leave row 1 and all three list rows alone. Both commands that free records are
// put through this.
TEST_F(ListActionsTest, FreeingEndsWhenTheExitCameDuringTheNextDownloadsPicker) {
  struct Case {
    const char* what;
    void (*free)();
  } cases[] = {{"remove selected", RemoveSelectedDownloads}, {"purge completed", PurgeCompletedDownloads}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u32 savedState = appState;
    appState = APP_ONLINE;
    DownloadRecord& done = Row(0, "done.bin", DS_COMPLETE);
    ASSERT_EQ(OpenDownloadConnection(done.uploaderIp, done.uploaderPort, 0), 1);
    Row(1, "other.bin", DS_COMPLETE, "up1");
    Row(2, "next.bin", DS_WAITING);
    // This subfolder is never created, which is what makes the starting download ask for a folder.
    CopyText(settings.downloadFolder, (down + "\\gone").c_str());
    SelectAll(downloadListView);
    FolderPicker savedPicker = folderPicker;
    folderPicker = PickerOutlivedByTheExit;
    pickersOpened = 0;
    u32 savedReady = tickReady;
    tickReady = 1;  // a command runs between ticks
    c.free();
    tickReady = savedReady;
    folderPicker = savedPicker;
    EXPECT_EQ(pickersOpened, 1);
    EXPECT_EQ(appState, APP_EXITING);
    EXPECT_EQ(records.downloads[1].state, DS_COMPLETE) << "nothing is freed once the program is ending";
    EXPECT_EQ(ReadRows(downloadListView, 1).size(), 3u);
    appState = savedState;
    // The next case uses the same three records. They are marked free before the connections are
    // closed, so that a close finds no waiting file to start.
    for (u32 i = 0; i < 3; ++i) records.downloads[i].state = DS_FREE;
    records.downloadCount = 0;
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    SendMessageA(downloadListView, LVM_DELETEALLITEMS, 0, 0);
  }
}

// The uploaders are taken in the order me, listed, other, listed. The first is the user's own ID,
// the second is added, the third goes above it and the last is already there, which leaves other
// over listed.
TEST_F(ListActionsTest, FriendsAreAddedOnceAtTheTopAndNotBeyondTheList) {
  AddServerRow(1, 0, 1, 1, "listed", "title", "01/01 00:00");
  for (const char* up : {"me", "listed", "other", "listed"}) {
    // Row raises downloadCount, so the count read before the call is the next free index.
    u32 i = records.downloadCount;
    Row(i, ("f" + std::to_string(i)).c_str(), DS_STOPPED, up);
  }
  SelectAll(downloadListView);
  AddDownloadPeersAsFriends();
  std::vector<ListRow> rows = ReadRows(friendListView, 1);
  ASSERT_EQ(rows.size(), 2u) << "oneself and a second 'listed' are passed over";
  EXPECT_EQ(rows[0].cells[0], "other");
  EXPECT_EQ(rows[0].image, 1);
  EXPECT_EQ(rows[1].cells[0], "listed");
  EXPECT_EQ(rows[1].image, 0) << "a friend whose server is listed";
  EXPECT_STREQ(friendList[rows[0].param], "other");

  // Fills the array behind the list but not the view. The four rows are still selected, yet one
  // box is expected for the whole command, not one for each row.
  for (u32 i = 0; i < MAX_FRIENDS; ++i) CopyText(friendList[i], ("f" + std::to_string(i)).c_str());
  AddDownloadPeersAsFriends();
  EXPECT_EQ(Texts(), std::vector<std::string>{"친구리스트에 더이상 추가할 수 없습니다."});

  SelectAll(friendListView);
  RemoveSelectedFriends();
  EXPECT_EQ(ReadRows(friendListView, 1).size(), 0u);
  // The row was read before the removal, and its parameter still tells which entry had to be
  // freed.
  EXPECT_EQ(friendList[rows[1].param][0], 0);
}

}  // namespace
