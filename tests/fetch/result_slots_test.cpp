// Result slots: record arrays, extensions, marks, freeing, and the slot check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/result_slots.h"
#include "slots_fixture.h"

// Exercises the result-slot functions directly on the global resultSlots: allocate the arrays, add
// rows or folders up to the capacity, then free. AddResultRecord answers with the new row's index
// or -1, the allocating, folder and freeing calls with 1 or 0, and a refused call must leave the
// slot as it was. The fixture empties the slots before each test and frees them afterwards, so the
// tests don't depend on their order.
TEST_F(SlotsTest, SearchSlotTakesExactlyTwoThousandHits) {
  ASSERT_EQ(AllocResultRecords(0, SEARCH_RESULTS), 1);
  EXPECT_EQ(AllocResultRecords(0, SEARCH_RESULTS), 0);  // already has records
  EXPECT_EQ(HasResultRecords(0), 1);
  for (u32 i = 0; i < SEARCH_RESULTS; ++i)
    ASSERT_EQ(AddResultRecord(0, "owner", "a.txt", 1, 5, 0, 0, 0, MARK_NONE, 0), static_cast<int>(i));
  EXPECT_EQ(AddResultRecord(0, "owner", "a.txt", 1, 5, 0, 0, 0, MARK_NONE, 0), -1);
  EXPECT_EQ(resultSlots[0].recordCount, SEARCH_RESULTS);
}

TEST_F(SlotsTest, OutOfRangeOrEmptyRequestsFailWithoutEffect) {
  EXPECT_EQ(AllocResultRecords(8, 10), 0);
  // Slots 8 and 9 are out of range; slot 1 is in range but, after this refused allocation of 0
  // records, still has no array to add to.
  EXPECT_EQ(AllocResultRecords(1, 0), 0);
  EXPECT_EQ(HasResultRecords(1), 0);
  EXPECT_EQ(AddResultRecord(1, "o", "n", 1, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(AddResultRecord(9, "o", "n", 1, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(AddResultFolder(1, "f", 0xFFFF), 0);
  EXPECT_EQ(AllocBrowseBuffers(8, 1, 1, 1, 1), 0);
  EXPECT_EQ(FreeResultSlot(8), 0);
  EXPECT_EQ(IsBrowseSlotFor(8, ""), 0);
}

TEST_F(SlotsTest, RecordKeepsCutTextsAndItsExtension) {
  // The extension is what follows the last dot, cut to 5 characters: "x.longextension" gives
  // "longe". A leading dot counts too, so ".profile" gives "profi".
  struct Case {
    std::string name;
    const char* ext;
  } cases[] = {
      {"Movie.AVI", "AVI"},           {"noextension", ""},        {"archive.tar.gz", "gz"},
      {"x.longextension", "longe"},   {"trailingdot.", ""},       {".profile", "profi"},
      {std::string(200, 'n'), ""},
  };
  ASSERT_EQ(AllocResultRecords(2, 16), 1);
  for (const Case& c : cases) {
    int i = AddResultRecord(2, "abcdefghijklmnopqrst", c.name.c_str(), 77, 9, 3, 0x0100007F, 7824, MARK_NONE, 0);
    ASSERT_GE(i, 0);
    const ResultRecord& r = resultSlots[2].records[i];
    EXPECT_STREQ(r.ext, c.ext) << c.name;
    // One place goes to the terminator: 200 letters keep 127, and the 20-letter owner below keeps
    // 13.
    EXPECT_EQ(std::string(r.fileName), c.name.substr(0, 127));
    EXPECT_STREQ(r.ownerId, "abcdefghijklm");
    EXPECT_EQ(r.iconIndex, NO_ICON);
    EXPECT_EQ(r.ownerPort, 7824);
  }
}

TEST_F(SlotsTest, BrowseBuffersNeedAFreeSlotAndNonZeroFileCounts) {
  // Zero is refused for the file count and both byte sizes, but a folder count of 0 is accepted.
  struct Case {
    u32 files, folders, fileBytes, folderBytes;
    int result;
  } cases[] = {
      {0, 1, 10, 10, 0}, {1, 1, 0, 10, 0}, {1, 1, 10, 0, 0}, {1, 0, 10, 10, 1}, {3, 2, 10, 10, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllocBrowseBuffers(3, c.files, c.folders, c.fileBytes, c.folderBytes), c.result);
    if (c.result) {
      const ResultSlot& s = resultSlots[3];
      EXPECT_NE(s.folderRecords, nullptr);  // present even when empty
      EXPECT_EQ(s.recordCapacity, c.files);
      EXPECT_EQ(s.folderCapacity, c.folders);
      EXPECT_EQ(s.fileTableSize, c.fileBytes);
      EXPECT_EQ(AllocBrowseBuffers(3, 1, 1, 1, 1), 0);  // taken already
    }
    FreeResultSlot(3);
  }
}

TEST_F(SlotsTest, ClearingMarksKeepsQueuedRows) {
  ASSERT_EQ(AllocResultRecords(4, 3), 1);
  AddResultRecord(4, "o", "a", 1, 0, 0, 0, 0, MARK_FILTERED, 0);
  AddResultRecord(4, "o", "b", 1, 0, 0, 0, 0, MARK_QUEUED, 0);
  AddResultRecord(4, "o", "c", 1, 0, 0, 0, 0, MARK_NONE, 0);
  ClearResultMarks(4);
  EXPECT_EQ(resultSlots[4].records[0].mark, MARK_NONE);
  EXPECT_EQ(resultSlots[4].records[1].mark, MARK_QUEUED);
  EXPECT_EQ(resultSlots[4].records[2].mark, MARK_NONE);
}

TEST_F(SlotsTest, FreeingClearsEveryPointerSoASecondFreeIsHarmless) {
  EXPECT_EQ(FreeResultSlot(5), 1);  // never received anything
  ASSERT_EQ(AllocBrowseBuffers(5, 2, 2, 100, 50), 1);
  ASSERT_EQ(AddResultFolder(5, "root", 0xFFFF), 1);
  ASSERT_EQ(AddResultFolder(5, "sub", 0), 1);
  // The capacity of 2 came from the folder count given to AllocBrowseBuffers.
  ASSERT_EQ(AddResultFolder(5, "three", 1), 0);  // full
  EXPECT_EQ(FreeResultSlot(5), 1);
  const ResultSlot& s = resultSlots[5];
  EXPECT_EQ(s.records, nullptr);
  EXPECT_EQ(s.folderRecords, nullptr);
  EXPECT_EQ(s.fileTableBuffer, nullptr);
  EXPECT_EQ(s.folderTableBuffer, nullptr);
  EXPECT_EQ(s.recordCapacity + s.recordCount + s.folderCapacity + s.folderRecordCount, 0u);
  EXPECT_EQ(s.fileTableSize + s.folderTableSize, 0u);
  EXPECT_EQ(FreeResultSlot(5), 1);
  EXPECT_EQ(AllocBrowseBuffers(5, 1, 1, 1, 1), 1);  // usable again
}

TEST_F(SlotsTest, BrowseSlotCheckNeedsTheTabModeAndExactOwner) {
  OpenBrowse(1, "alice");
  // This slot's empty owner id matches "", so the mode has to cause the refusal; slot 0 has no tab
  // at all.
  resultSlots[2].tabNumber = 2;
  resultSlots[2].mode = RS_SEARCH;
  struct Case {
    u32 slot;
    const char* id;
    int result;
  } cases[] = {
      {1, "alice", 1}, {1, "Alice", 0}, {1, "alic", 0}, {1, "alice2", 0}, {2, "", 0}, {0, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBrowseSlotFor(c.slot, c.id), c.result) << c.slot << " " << c.id;
  // Mode and owner are left as they were, so the tab number alone must turn the answer to 0.
  resultSlots[1].tabNumber = NONE_INDEX;  // tab closed
  EXPECT_EQ(IsBrowseSlotFor(1, "alice"), 0);
}
