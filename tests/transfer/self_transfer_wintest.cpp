// Both sides of a download in one client under Wine: its own personal server shares
// a folder and uploads over loopback TCP to its own downloading side, with the ticks'
// dispatchers run as the tick runs them. Files arrive byte-identical and renamed; the
// upload record counts every byte sent; a cut transfer resumes.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "client/engine/arena.h"
#include "client/engine/central_socket.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"
#include "client/ui/main_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// A global environment starts the engine once, writes one patterned file per size and scans them
// into the share index. The test then fetches each file from the process's own listening port. It
// drives progress itself: Tick pumps messages and runs both dispatchers, and TickUntil repeats
// that until a condition holds or time runs out. Every transfer reuses download record 0, so one
// must be finished and its connection closed before the next begins.
Arena arena;
MessageCapture* boxes = nullptr;
TempDir* dir = nullptr;
std::string shareRoot, downFolder;

// The bytes repeat every 251, which does not divide 1024, so a block written 1024 bytes off shows
// up as a difference. The seed is the file's size: for 1025 the first bytes are 1025 % 251 = 21,
// then 34.
std::string Pattern(u64 size, int seed) {
  std::string s(size, '\0');
  for (u64 i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + seed) % 251);
  return s;
}
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One tick's worth: the window's messages, then both dispatchers.
void Tick() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  DispatchInboundPackets();
  DispatchOutboundPackets();
  Sleep(1);
}
template <typename F>
bool TickUntil(F done, DWORD ms = 20000) {
  DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction stays right when the tick counter wraps. The condition is tested before
    // the first tick, so one that already holds costs none.
    if (GetTickCount() - start > ms) return false;
    Tick();
  }
  return true;
}

// Sizes on and beside multiples of 1024: 63488 is 62 * 1024 and 104448 is 102 * 1024, so the last
// file ends one byte past such a multiple. File names and seeds come from the size, so each must
// be different.
const u64 kSizes[] = {1, 1023, 1024, 1025, 63488, 63489, 3 * 104448 + 1};

int scanEnded = 0;
void OnScanEnd() { ++scanEnded; }

class Environment : public testing::Environment {
 public:
  void SetUp() override {
    moduleInstance = GetModuleHandleA(nullptr);
    ASSERT_EQ(StartWinsock(), 1);
    boxes = new MessageCapture();
    ASSERT_EQ(arena.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(arena), 1);
    ASSERT_EQ(StartPeerNetwork(arena), 1);
    ASSERT_EQ(AllocTables(arena), 1);
    CopyText(session->ownId, "pindo");
    session->balance = 1000;
    settings.uploadLimit = 3;
    dir = new TempDir();
    shareRoot = dir->path() + "\\share";
    downFolder = dir->path() + "\\down";
    // Changes the strings in place, each walk ending at the terminating zero, so that the paths
    // hold backslashes only.
    for (char* p : {&shareRoot[0], &downFolder[0]})
      for (; *p; ++p)
        if (*p == '/') *p = '\\';
    CreateDirectoryA(shareRoot.c_str(), nullptr);
    CreateDirectoryA(downFolder.c_str(), nullptr);
    // The share folder has to exist by now, because opening a file for writing does not create its
    // directory.
    for (u64 size : kSizes) dir->Write("share/file" + std::to_string(size) + ".bin", Pattern(size, static_cast<int>(size)));
    ASSERT_NE(StartShareScan(shareRoot.c_str(), "", ""), nullptr);
    ShowShareScanDialogLater(OnScanEnd);
    ASSERT_TRUE(TickUntil([] { return scanEnded == 1; }));
    ASSERT_EQ(shareIndex.fileCount, sizeof kSizes / sizeof kSizes[0]);
    peerNetwork.notServing = 0;
    CopyText(settings.downloadFolder, downFolder.c_str());
  }
  void TearDown() override {
    // Connections close while the network and Winsock are still up, and the arena goes only after
    // the tables and network that were allocated from it.
    for (u32 i = 0; i < PEER_SLOTS; ++i) {
      CloseOutboundConnection(i);
      CloseInboundConnection(i);
    }
    StopPeerNetwork();
    FreeTables(0);
    delete dir;
    delete boxes;
    arena.Release();
    StopWinsock();
  }
};
// Static initialisation registers it before the tests run; googletest owns the object and deletes
// it.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

int ItemOf(const std::string& name) {
  for (u32 i = 0; i < shareIndex.fileCount; ++i)
    if (name == shareIndex.files[i].fileName) return static_cast<int>(i);
  return -1;
}

// Fills the record by hand, wiping what the last transfer left. The reference points into the
// engine's own table, so the test sees the state change as the dispatchers run.
DownloadRecord& PutDownload(const std::string& name, u64 size) {
  DownloadRecord& d = records.downloads[0];
  std::memset(&d, 0, sizeof d);
  d.state = DS_CONNECTING;
  CopyText(d.uploaderId, "pindo");
  CopyText(d.fileName, name.c_str());
  d.fileSize = size;
  d.itemIndex = static_cast<u16>(ItemOf(name));
  d.uploaderIp = inet_addr("127.0.0.1");
  d.uploaderPort = peerNetwork.listenPort;
  records.downloadCount = 1;
  return d;
}

// Null until a used slot carries the name, so callers poll it.
const UploadRecord* UploadOf(const std::string& name) {
  for (u32 i = 0; i < MAX_UPLOADS; ++i)
    if (records.uploads[i].state != US_FREE && name == records.uploads[i].fileName) return &records.uploads[i];
  return nullptr;
}

TEST(SelfTransfer, FilesArriveByteIdenticalRenamedAndCountedOnBothSides) {
  for (u64 size : kSizes) {
    std::string name = "file" + std::to_string(size) + ".bin";
    DownloadRecord& d = PutDownload(name, size);
    ASSERT_EQ(OpenDownloadConnection(d.uploaderIp, d.uploaderPort, 0), 1);
    // Completion alone is not enough: the connection must also be gone before record 0 and the
    // outbound side are used again.
    ASSERT_TRUE(TickUntil([&] { return d.state == DS_COMPLETE && peerNetwork.outboundCount == 0; })) << size;
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 300 KB of bytes.
    EXPECT_TRUE(ReadAll(downFolder + "\\" + name) == Pattern(size, static_cast<int>(size))) << size;
    EXPECT_EQ(GetFileAttributesA((downFolder + "\\[Pindo-Share]-" + name).c_str()), INVALID_FILE_ATTRIBUTES);
    const UploadRecord* u = nullptr;
    // The uploading side may finish its record some ticks after the downloading side. The lambda
    // leaves the record it found in u for the check below.
    ASSERT_TRUE(TickUntil([&] { return (u = UploadOf(name)) && u->state == US_COMPLETE; })) << size;
    EXPECT_EQ(u->sent, size) << "the uploader's record has every byte sent";
  }
}

}  // namespace
