// The count phase: which entries are written, and whether they fit the disk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
  ASSERT_EQ(PlanUnpack(reader, dir.path().c_str(), 1u << 30, 4096, &plan), UNPACK_READY);
  ASSERT_EQ(plan.write.size(), 21u);
  for (int i = 0; i < reader.GetCount(); ++i)
    EXPECT_EQ(plan.write[static_cast<std::size_t>(i)], i < kGoodEntries) << reader.GetEntry(i).name;
  EXPECT_EQ(plan.refused, 21 - kGoodEntries);
  EXPECT_EQ(plan.bytes, kGoodBytes);
}

// The five good entries of names.zip take seven clusters: four files of a few bytes
// each, the folders "sub" and "한글", and the install folder's new entries.
TEST(PlanUnpack, FailsBeforeAnythingIsWrittenWhenTheEntriesDoNotFit) {
  TempDir dir;
  ZipReader reader;
  reader.Open(DataPath("names.zip").c_str());
  struct Case {
    std::uint32_t cluster;
    std::uint64_t freeBytes;
    UnpackCheck check;
  };
  const Case cases[] = {
      {4096, 0, UNPACK_NO_ROOM},
      {4096, kGoodBytes, UNPACK_NO_ROOM},  // the bytes alone would fit
      {4096, 7 * 4096 - 1, UNPACK_NO_ROOM},
      {4096, 7 * 4096, UNPACK_READY},
      {512, 7 * 512 - 1, UNPACK_NO_ROOM},
      {512, 7 * 512, UNPACK_READY},
      {65536, 7 * 65536, UNPACK_READY},
      {4096, ~0ull, UNPACK_READY},
  };
  for (const Case& c : cases) {
    UnpackPlan plan;
    EXPECT_EQ(PlanUnpack(reader, dir.path().c_str(), c.freeBytes, c.cluster, &plan), c.check)
        << c.freeBytes << " free in clusters of " << c.cluster;
    EXPECT_EQ(plan.bytes, kGoodBytes);
    EXPECT_EQ(plan.room, 7ull * c.cluster);
  }
}

// An archive of the given entries (a name ending in '/' is a folder), opened.
struct Package {
  explicit Package(const std::vector<std::pair<std::string, std::size_t>>& entries) {
    ZipWriter writer;
    writer.CreateInMemory();
    for (const auto& e : entries) {
      std::string data(e.second, 'x');
      if (!e.first.empty() && e.first.back() == '/')
        writer.AddFile(e.first.c_str(), "", 0);
      else
        writer.AddFile(e.first.c_str(), data.data(), data.size());
    }
    writer.Close();
    image = writer.TakeImage();
    reader.OpenMemory(image.data(), image.size());
  }
  std::vector<unsigned char> image;
  ZipReader reader;
};

// Many small files weigh little in bytes but a whole cluster each on the disk.
TEST(PlanUnpack, SmallFilesWeighAClusterEachAndFoldersTheirEntries) {
  TempDir dir;
  std::vector<std::pair<std::string, std::size_t>> many;
  for (int i = 0; i < 600; ++i) many.push_back({"f" + std::to_string(1000 + i), 200});
  Package flat(many);
  UnpackPlan plan;
  // 120,000 bytes, 2.0 MB free: the files alone need 600 clusters of 4096 bytes.
  EXPECT_EQ(PlanUnpack(flat.reader, dir.path().c_str(), 2000000, 4096, &plan), UNPACK_NO_ROOM);
  EXPECT_EQ(plan.bytes, 120000u);
  EXPECT_EQ(PlanUnpack(flat.reader, dir.path().c_str(), 600 * 4096, 4096, &plan), UNPACK_NO_ROOM)
      << "600 names need room in their folder too";
  EXPECT_GT(plan.room, 601u * 4096);
  EXPECT_LT(plan.room, 640u * 4096);
  EXPECT_EQ(PlanUnpack(flat.reader, dir.path().c_str(), 3000000, 4096, &plan), UNPACK_READY);

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> entries;
    std::uint64_t clusters;  // of 4096 bytes
  };
  const Case cases[] = {
      // ten files, their folder, the install folder's one new entry
      {"ten files in a folder", {{"sub/a0", 200}, {"sub/a1", 200}, {"sub/a2", 200}, {"sub/a3", 200}, {"sub/a4", 200},
                                 {"sub/a5", 200}, {"sub/a6", 200}, {"sub/a7", 200}, {"sub/a8", 200}, {"sub/a9", 200}},
       12},
      {"ten files in the install folder", {{"a0", 200}, {"a1", 200}, {"a2", 200}, {"a3", 200}, {"a4", 200},
                                           {"a5", 200}, {"a6", 200}, {"a7", 200}, {"a8", 200}, {"a9", 200}},
       11},
      {"a file of exactly one cluster, one of one byte more", {{"one", 4096}, {"two", 4097}}, 1 + 2 + 1},
      {"an empty file takes only its name", {{"empty", 0}}, 1},
      {"a folder named and implied counts once", {{"sub/", 0}, {"sub/x", 10}, {"sub\\y", 10}}, 2 + 1 + 1},
      {"an empty folder of its own", {{"deep/er/", 0}}, 2 + 1},
  };
  for (const Case& c : cases) {
    Package package(c.entries);
    EXPECT_EQ(PlanUnpack(package.reader, dir.path().c_str(), c.clusters * 4096, 4096, &plan), UNPACK_READY) << c.what;
    EXPECT_EQ(plan.room, c.clusters * 4096) << c.what;
    EXPECT_EQ(PlanUnpack(package.reader, dir.path().c_str(), c.clusters * 4096 - 1, 4096, &plan), UNPACK_NO_ROOM)
        << c.what;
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
  EXPECT_EQ(PlanUnpack(reader, dir.path().c_str(), 1u << 30, 4096, &plan), UNPACK_EMPTY);
  EXPECT_TRUE(plan.write.empty());
}

}  // namespace
