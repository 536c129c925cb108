// The count phase: which entries are written, and whether they fit the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zip_archive.h"
#include "tests/support/data_path.h"
#include "tests/support/temp_dir.h"
#include "updater/unpack_plan.h"

namespace {

// names.zip (data/make_fixtures.py): five entries Windows reads as they stand, of
// 187 bytes in all, then sixteen of 1000 bytes each whose names it would not.
constexpr int kGoodEntries = 5;
constexpr std::uint64_t kGoodBytes = 100 + 0 + 50 + 30 + 7;

TEST(PlanUnpack, RefusesNamesWindowsWouldRewriteAndWeighsOnlyTheRest) {
  TempDir dir;
  ZipReader reader;
  reader.Open(DataPath("names.zip").c_str());
  ASSERT_EQ(reader.GetCount(), 21);
  UnpackPlan plan;
  ASSERT_EQ(PlanUnpack(reader, dir.path().c_str(), 1u << 30, &plan), UNPACK_READY);
  ASSERT_EQ(plan.write.size(), 21u);
  for (int i = 0; i < reader.GetCount(); ++i)
    EXPECT_EQ(plan.write[static_cast<std::size_t>(i)], i < kGoodEntries) << reader.GetEntry(i).name;
  EXPECT_EQ(plan.refused, 21 - kGoodEntries);
  EXPECT_EQ(plan.bytes, kGoodBytes);
}

TEST(PlanUnpack, FailsBeforeAnythingIsWrittenWhenTheEntriesDoNotFit) {
  TempDir dir;
  ZipReader reader;
  reader.Open(DataPath("names.zip").c_str());
  struct Case {
    std::uint64_t freeBytes;
    UnpackCheck check;
  };
  const Case cases[] = {
      {0, UNPACK_NO_ROOM},
      {kGoodBytes - 1, UNPACK_NO_ROOM},
      {kGoodBytes, UNPACK_READY},
      {kGoodBytes + 1, UNPACK_READY},
      {~0ull, UNPACK_READY},
  };
  for (const Case& c : cases) {
    UnpackPlan plan;
    EXPECT_EQ(PlanUnpack(reader, dir.path().c_str(), c.freeBytes, &plan), c.check) << c.freeBytes;
    EXPECT_EQ(plan.bytes, kGoodBytes);
  }
}

TEST(PlanUnpack, AnArchiveWithoutEntriesIsEmpty) {
  TempDir dir;
  ZipWriter writer;
  writer.Create("empty.zip");
  writer.Close();
  ZipReader reader;
  reader.Open("empty.zip");
  UnpackPlan plan;
  EXPECT_EQ(PlanUnpack(reader, dir.path().c_str(), 1u << 30, &plan), UNPACK_EMPTY);
  EXPECT_TRUE(plan.write.empty());
}

}  // namespace
