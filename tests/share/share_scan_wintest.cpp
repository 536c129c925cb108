// The share scan on its own thread over real folders, with the scan dialog opened
// from a posted message and ended by the scan, also when the scan ended first.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "client/engine/app_state.h"
#include "client/engine/startup.h"
#include "client/ui/main_window.h"
#include "share_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

int afterScanRuns = 0;
void AfterScan() { ++afterScanRuns; }
// What a second start saw when its continuation ran.
int secondRuns = 0;
u32 secondSawRunning = 99;
void AfterSecond() {
  ++secondRuns;
  secondSawRunning = shareScanRunning;
}

// Pumps messages until `done` or the time is up.
bool PumpUntil(bool (*done)(), DWORD ms) {
  DWORD start = GetTickCount();
  while (!done() && GetTickCount() - start < ms) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    Sleep(5);
  }
  return done();
}

class ScanWinTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    shareScanOps = DefaultShareScanOps();
    moduleInstance = GetModuleHandleA(nullptr);
    afterScanRuns = 0;
    dir.Write("a.txt", "hello");
    dir.Write("empty.txt", "");
    dir.Write("Thumbs.db", "x");
    CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
    dir.Write("sub\\b.bin", std::string(2000, 'b'));
    root = dir.path();
    for (char& c : root)
      if (c == '/') c = '\\';
  }
  TempDir dir;
  std::string root;
};

TEST_F(ScanWinTest, TheDialogOpensOutsideTheCallerAndEndsWithTheScan) {
  ASSERT_NE(StartShareScan((root + "\\").c_str(), "", ""), nullptr);
  ShowShareScanDialogLater(AfterScan);
  // Nothing ran yet: the caller (a tick) returns at once and the hold stays.
  EXPECT_EQ(afterScanRuns, 0);
  EXPECT_EQ(shareScanRunning, 1u);
  ASSERT_TRUE(PumpUntil([] { return afterScanRuns == 1; }, 20000));
  EXPECT_EQ(shareScanRunning, 0u);
  EXPECT_EQ(shareIndex.scanDialog, nullptr);
  ASSERT_EQ(shareIndex.fileCount, 2u);
  EXPECT_STREQ(shareIndex.files[0].fileName, "a.txt");
  EXPECT_STREQ(shareIndex.files[1].fileName, "b.bin");
  EXPECT_EQ(shareIndex.files[1].fileSize, 2000u);
  EXPECT_STREQ(GetShareItemFolderPath(1), (root + "\\sub").c_str());
  EXPECT_GT(shareIndex.packedFileTableSize, 0u);
  EXPECT_EQ(HasShareableFiles(root.c_str(), "", ""), 1);
  EXPECT_EQ(HasShareableFiles((root + "\\missing").c_str(), "", ""), 0);
}

TEST_F(ScanWinTest, ASecondStartDuringTheDialogWaitsForItsEnd) {
  secondRuns = 0;
  ASSERT_NE(StartShareScan(root.c_str(), "", ""), nullptr);
  ShowShareScanDialogLater(AfterScan);
  EXPECT_EQ(StartShareScan(root.c_str(), "", ""), nullptr);  // the first one still runs
  ShowShareScanDialogLater(AfterSecond);
  ASSERT_TRUE(PumpUntil([] { return afterScanRuns == 1 && secondRuns == 1; }, 20000));
  EXPECT_EQ(secondSawRunning, 0u);
  EXPECT_EQ(shareIndex.fileCount, 2u);
}

TEST_F(ScanWinTest, AScanThatEndedBeforeTheDialogStillEndsIt) {
  void* thread = StartShareScan(root.c_str(), "", "");
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(thread), 20000), WAIT_OBJECT_0);
  // A guard in case the dialog never ends.
  std::thread guard([] {
    for (int i = 0; i < 200 && shareScanRunning; ++i) Sleep(100);
    if (shareScanRunning) ExitProcess(3);
  });
  RunShareScanDialog();
  guard.join();
  EXPECT_EQ(shareScanRunning, 0u);
  EXPECT_EQ(shareIndex.fileCount, 2u);
}

// A listing as long as a large share, slow enough that the scan still runs when the
// exit comes; every entry handed to the scan is counted.
std::atomic<int> visits{0};
int LongList(const char*, ShareListVisit visit, void* context) {
  char name[32];
  for (int i = 0; i < 32000; ++i) {
    std::snprintf(name, sizeof name, "f%05d.bin", i);
    ShareListEntry e{name, 0, 10};
    ++visits;
    if (!visit(context, e)) break;
    Sleep(1);
  }
  return 1;
}

// The exit's step, run by a tick inside the scan's dialog once the scan is well under
// way: what StopApplication leaves behind when it returns.
void* scanThread = nullptr;
bool exited = false;
bool threadEndedAtExit = false;
int visitsAtExit = 0;
void CALLBACK ExitInsideTheDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  if (exited || visits < 200) return;
  exited = true;
  KillTimer(nullptr, timer);
  StopApplication();
  threadEndedAtExit = WaitForSingleObject(static_cast<HANDLE>(scanThread), 0) == WAIT_OBJECT_0;
  visitsAtExit = visits;
}

TEST_F(ScanWinTest, TheExitStopsARunningScanAndWaitsForItsThreadBeforeFreeing) {
  u32 savedState = appState;
  visits = 0;
  exited = threadEndedAtExit = false;
  shareScanOps.list = LongList;
  scanThread = StartShareScan(root.c_str(), "", "");
  ASSERT_NE(scanThread, nullptr);
  UINT_PTR timer = SetTimer(nullptr, 0, 20, ExitInsideTheDialog);
  ShowShareScanDialogLater(AfterScan);
  bool ended = PumpUntil([] { return exited && shareScanRunning == 0; }, 30000);
  KillTimer(nullptr, timer);
  ASSERT_TRUE(exited);
  EXPECT_TRUE(threadEndedAtExit) << "the scan thread had ended when the exit went on to free";
  Sleep(200);
  EXPECT_EQ(visits.load(), visitsAtExit) << "nothing was scanned after the exit";
  EXPECT_LT(visitsAtExit, 32000);
  EXPECT_TRUE(ended) << "the dialog ended with the stopped scan";
  EXPECT_EQ(afterScanRuns, 0) << "nothing follows the scan once the program ends";
  EXPECT_EQ(shareIndex.packedFileTable, nullptr);
  appState = savedState;
}

}  // namespace
