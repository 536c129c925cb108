// The browse tab's folder tree plan and file list plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/browse_views.h"
#include "client/engine/result_slots.h"
#include "slots_fixture.h"

class BrowseViewsTest : public SlotsTest {
 protected:
  // Folders by parent; files as (folder, mark).
  void Fill(const std::vector<u16>& parents, const std::vector<std::pair<u16, u8>>& files) {
    ASSERT_EQ(AllocBrowseBuffers(0, files.empty() ? 1 : static_cast<u32>(files.size()),
                                 static_cast<u32>(parents.size()), 1, 1), 1);
    for (size_t i = 0; i < parents.size(); ++i) ASSERT_EQ(AddResultFolder(0, ("f" + std::to_string(i)).c_str(), parents[i]), 1);
    for (size_t i = 0; i < files.size(); ++i)
      ASSERT_GE(AddResultRecord(0, "o", "x.bin", 1, files[i].first, static_cast<u16>(i), 0, 0, files[i].second, 0), 0);
  }
};

TEST_F(BrowseViewsTest, TreeIsPlannedParentFirstWithSiblingsInIndexOrder) {
  //   0 root1 ── 2 ── 4
  //   1 root2 ── 3
  //   0 ── 5
  Fill({0xFFFF, 0xFFFF, 0, 1, 2, 0}, {});
  std::vector<FolderTreeStep> steps = PlanFolderTree(0, 0xFFFF);
  ASSERT_EQ(steps.size(), 6u);
  std::vector<int> seen(6, -1);
  for (size_t i = 0; i < steps.size(); ++i) {
    seen[steps[i].folder] = static_cast<int>(i);
    if (steps[i].parent != 0xFFFF) {
      EXPECT_LT(seen[steps[i].parent], static_cast<int>(i)) << "parent first";
    }
    EXPECT_EQ(steps[i].parent, resultSlots[0].folderRecords[steps[i].folder].parent);
  }
  EXPECT_LT(seen[2], seen[5]);  // siblings under 0 in index order
  // Starting below a folder takes only its sub-tree.
  std::vector<FolderTreeStep> sub = PlanFolderTree(0, 2);
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub[0].folder, 4);
}

TEST_F(BrowseViewsTest, ChainAsDeepAsTheTableIsPlannedWhole) {
  std::vector<u16> parents(8192);
  parents[0] = 0xFFFF;
  for (u16 i = 1; i < 8192; ++i) parents[i] = static_cast<u16>(i - 1);
  Fill(parents, {});
  std::vector<FolderTreeStep> steps = PlanFolderTree(0, 0xFFFF);
  ASSERT_EQ(steps.size(), 8192u);
  EXPECT_EQ(steps.back().folder, 8191);
  EXPECT_EQ(steps.back().parent, 8190);
}

TEST_F(BrowseViewsTest, RecordWithoutAShownParentIsLeftOut) {
  Fill({0xFFFF, 0xFFFF}, {});
  resultSlots[0].folderRecords[1].parent = 7;  // names no record
  std::vector<FolderTreeStep> steps = PlanFolderTree(0, 0xFFFF);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].folder, 0);
}

TEST_F(BrowseViewsTest, FileListShowsSubFoldersThenOwnFilesOrEverything) {
  Fill({0xFFFF, 0, 0, 1}, {{0, MARK_FILTERED}, {1, MARK_NONE}, {0, MARK_QUEUED}, {3, MARK_FILTERED}});
  std::vector<BrowseRow> rows = PlanBrowseFileList(0, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].itemData, FOLDER_ROW_TAG + 1);
  EXPECT_EQ(rows[1].itemData, FOLDER_ROW_TAG + 2);
  EXPECT_EQ(rows[2].itemData, 0u);
  EXPECT_EQ(rows[3].itemData, 2u);
  EXPECT_EQ(resultSlots[0].folderRowCount, 2u);
  EXPECT_EQ(resultSlots[0].records[0].mark, MARK_NONE);
  EXPECT_EQ(resultSlots[0].records[2].mark, MARK_QUEUED);
  EXPECT_EQ(resultSlots[0].records[3].mark, MARK_FILTERED);  // not listed, untouched

  rows = PlanBrowseFileList(0, ALL_FILES_ITEM);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].isFolder, 0);
    EXPECT_EQ(rows[i].itemData, i);
  }
  EXPECT_EQ(resultSlots[0].folderRowCount, 0u);
  EXPECT_EQ(resultSlots[0].records[3].mark, MARK_NONE);
}
