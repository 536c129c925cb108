// Parsing the unpacked share tables of a browse into the slot's records.
#include <gtest/gtest.h>

#include <string>

#include "client/engine/received_tables.h"
#include "client/engine/result_slots.h"
#include "slots_fixture.h"

// Checks how packed file and folder tables become the records of slot 0, and where parsing stops.
// Take first allocates the slot's buffers for the announced counts; then Files or Folders parses a
// table built from entries, and the count returned is compared with the count kept in the slot.
// Tests that run several cases free the slot before each new Take, since the announced counts
// differ.
class TableParseTest : public SlotsTest {
 protected:
  void Take(u32 files, u32 folders) { ASSERT_EQ(AllocBrowseBuffers(0, files, folders, 1, 1), 1); }
  u32 Files(const std::string& t) {
    return ParseFileTable(0, Bytes(t), static_cast<u32>(t.size()), 0x0100007F, 7825, "bob", 3);
  }
  u32 Folders(const std::string& t) { return ParseFolderTable(0, Bytes(t), static_cast<u32>(t.size())); }
};

TEST_F(TableParseTest, FileEntriesBecomeRecordsNumberedByPosition) {
  Take(3, 1);
  std::string t = FileEntry("clip.avi", 0, 0x12345678ABull) + FileEntry(std::string(127, 'x'), 7, 1) +
                  FileEntry("notes.txt", 0, 1023) + "trailing bytes are ignored";
  // Take announced three entries, so the text behind the third is not read as a fourth.
  EXPECT_EQ(Files(t), 3u);
  const ResultRecord* r = resultSlots[0].records;
  EXPECT_STREQ(r[0].fileName, "clip.avi");
  EXPECT_EQ(r[0].fileSize, 0x12345678ABull);
  EXPECT_EQ(r[1].fileName, std::string(127, 'x'));
  EXPECT_EQ(r[1].folderOrPing, 7u);
  EXPECT_EQ(r[2].itemIndex, 2);
  EXPECT_STREQ(r[2].ownerId, "bob");
  EXPECT_EQ(r[2].ownerFlag, 3);
  EXPECT_EQ(r[2].ownerIp, 0x0100007Fu);
}

TEST_F(TableParseTest, FileTableStopsAtTheFirstBadEntry) {
  std::string two = FileEntry("a.bin", 0, 5) + FileEntry("b.bin", 0, 6);
  // The cap of 135 bytes per entry leaves 7 after a length byte and 127 name bytes. This entry has
  // the same 7 after 128 name bytes, so it is refused for its name's length and not for being cut.
  std::string longName = std::string(1, static_cast<char>(128)) + std::string(135, 'y');
  struct Case {
    const char* what;
    std::string table;
    u32 announced, taken;
  } cases[] = {
      {"cut in a name", two + FileEntry("c.bin", 0, 7).substr(0, 4), 3, 2},
      {"cut in the size", two + FileEntry("c.bin", 0, 7).substr(0, 12), 3, 2},
      {"only the length byte", two + std::string(1, '\x05'), 3, 2},
      {"empty table", "", 1, 0},
      {"name of 128 bytes", FileEntry("a.bin", 0, 5) + longName, 2, 1},
      {"one more than announced", two + FileEntry("c.bin", 0, 7), 2, 2},
  };
  for (const Case& c : cases) {
    FreeResultSlot(0);
    Take(c.announced, 1);
    EXPECT_EQ(Files(c.table), c.taken) << c.what;
    EXPECT_EQ(resultSlots[0].recordCount, c.taken) << c.what;
  }
}

// A parent must have a lower index than its child, or be 0xFFFF for a root. In the forward case
// entry 1 names parent 2 and is refused; entry 2 would be valid but is not reached, so one folder
// is taken.
TEST_F(TableParseTest, FolderTableTakesParentsBeforeChildrenOnly) {
  struct Case {
    const char* what;
    std::string table;
    u32 announced, taken;
  } cases[] = {
      {"roots and children", FolderEntry("D:", 0xFFFF) + FolderEntry("Movies", 0) + FolderEntry("HD", 1), 3, 3},
      {"parent pointing forward", FolderEntry("root", 0xFFFF) + FolderEntry("a", 2) + FolderEntry("b", 0), 3, 1},
      {"parent pointing at itself", FolderEntry("root", 0xFFFF) + FolderEntry("a", 1), 2, 1},
      {"name of 260 bytes", FolderEntry(std::string(260, 'f'), 0xFFFF), 1, 1},
      {"name of 261 bytes", FolderEntry(std::string(261, 'f'), 0xFFFF), 1, 0},
      {"cut in the parent", FolderEntry("root", 0xFFFF).substr(0, 7), 1, 0},
      {"one more than announced", FolderEntry("r", 0xFFFF) + FolderEntry("s", 0), 1, 1},
  };
  for (const Case& c : cases) {
    FreeResultSlot(0);
    Take(1, c.announced);
    EXPECT_EQ(Folders(c.table), c.taken) << c.what;
    EXPECT_EQ(resultSlots[0].folderRecordCount, c.taken) << c.what;
  }
  FreeResultSlot(0);
  Take(1, 2);
  ASSERT_EQ(Folders(FolderEntry("D:", 0xFFFF) + FolderEntry("sub", 0)), 2u);
  EXPECT_STREQ(resultSlots[0].folderRecords[1].name, "sub");
  EXPECT_EQ(resultSlots[0].folderRecords[1].parent, 0);
  EXPECT_EQ(resultSlots[0].folderRecords[0].parent, 0xFFFF);
}

TEST_F(TableParseTest, UnpackCapsFollowTheAnnouncedCounts) {
  EXPECT_EQ(FileTableCap(1), 135u);
  EXPECT_EQ(FileTableCap(32768), 32768u * 135u);
  // 264 bytes hold the longest accepted name, 260, and 4 more for its length and parent.
  EXPECT_EQ(FolderTableCap(8192), 8192u * 264u);
  EXPECT_EQ(FolderTableCap(0), 0u);
}
