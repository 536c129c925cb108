// The share scan on its own thread over real folders, with the scan dialog opened
// from a posted message and ended by the scan, also when the scan ended first.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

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

}  // namespace
