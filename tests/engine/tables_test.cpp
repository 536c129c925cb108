// Carving the record tables from the pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "client/engine/arena.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/server_list.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"
#include "tests/support/message_capture.h"

// AllocTables carves the record tables out of a reserved pool, points the client's globals at them
// and clears them; FreeTables later gives back the parts that were allocated on the heap. A pool
// of 1 MiB cannot hold the tables, so the call returns 0 after one message box. The pool itself is
// released by the caller, after FreeTables.
TEST(Tables, TooSmallPoolShowsTheMessage) {
  Arena pool;
  ASSERT_EQ(pool.Reserve(1 << 20), 1);
  MessageCapture capture;
  EXPECT_EQ(AllocTables(pool), 0);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].caption, "에러");
  EXPECT_EQ(capture.boxes[0].text, "파일 메모리가 모자랍니다.");
  pool.Release();
}

TEST(Tables, AllTablesTakenClearedAndFreed) {
  Arena pool;
  ASSERT_EQ(pool.Reserve(ARENA_SIZE), 1);
  // Moves the start of the tables past the first 1000 bytes, so that they begin in the bytes
  // filled with 0xAB below.
  pool.Alloc(1000);
  std::memset(pool.base + 1000, 0xAB, 4096);  // stale bytes where the tables go
  MessageCapture capture;
  ASSERT_EQ(AllocTables(pool), 1);
  EXPECT_TRUE(capture.boxes.empty());
  EXPECT_EQ(records.downloadCount, 0u);
  EXPECT_EQ(records.downloads[MAX_DOWNLOADS - 1].state, DS_FREE);
  EXPECT_EQ(records.uploads[0].state, US_FREE);
  EXPECT_EQ(shareIndex.files[0].fileName[0], 0);
  EXPECT_EQ(shareIndex.folders[0].name, nullptr);
  EXPECT_EQ(idHistory[ID_HISTORY_SIZE - 1][0], 0);
  EXPECT_EQ(friendList[0][0], 0);
  for (const ResultSlot& s : resultSlots) EXPECT_EQ(s.records, nullptr);

  // Heap parts are freed and their pointers cleared.
  shareIndex.folders[3].name = static_cast<char*>(std::malloc(8));
  resultSlots[2].records = static_cast<ResultRecord*>(std::malloc(sizeof(ResultRecord)));
  // The capacity matches the two entries allocated next; entry 1 gets a heap name while entry 0
  // keeps the null from calloc.
  resultSlots[2].folderCapacity = 2;
  resultSlots[2].folderRecords = static_cast<FolderRecord*>(std::calloc(2, sizeof(FolderRecord)));
  resultSlots[2].folderRecords[1].name = static_cast<char*>(std::malloc(4));
  FreeTables(0);
  EXPECT_EQ(shareIndex.folders[3].name, nullptr);
  EXPECT_EQ(resultSlots[2].records, nullptr);
  EXPECT_EQ(resultSlots[2].folderRecords, nullptr);
  pool.Release();
  // This pointer led into the pool, whose memory is gone after Release.
  shareIndex.folders = nullptr;
}
