// Searching and browsing over a stand-in transport: hit pages, round-trip times, the
// stats and table pieces of a browse, and connections that outlived their tab.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/engine/clock.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_browse.h"
#include "support/fake_outbound.h"
#include "peer_bytes.h"
#include "platform/zip_archive.h"
#include "slots_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {
// Drives the search and browse handlers with hand-made packets over the fake transport and checks
// the requests they send, the rows they store and when connections close. RunPass feeds packets to
// a connection, and its requests collect in fakeOutbound.sent; a packet of kind 247 draws the
// first one. Transport slots and result slots are separate numbers, joined by the index given to
// OpenFakeSlot for a browse and by searchSlot for a search. Time moves when a test changes now,
// which clockHook reads through Clock.
u32 now = 0;
u32 Clock() { return now; }

std::vector<Hit> Hits(u16 first, u16 count) {
  std::vector<Hit> h;
  for (u16 i = 0; i < count; ++i) h.push_back(Hit{"hit" + std::to_string(first + i) + ".mp3", 1000u + i, static_cast<u16>(first + i)});
  return h;
}
// A full page of ten names the next position, a shorter one ends with 0xFFFF: Page(10, 10) carries
// 20, Page(20, 5) carries 0xFFFF.
std::string Page(u16 first, u16 count) {
  return HitsPacket(Hits(first, count), count == 10 ? static_cast<u16>(first + 10) : 0xFFFF, 0, "owner", count);
}
}  // namespace

class SearchBrowseTest : public SlotsTest {
 protected:
  void SetUp() override {
    // Must come first: it wipes all result slots, and the search tab below is set up on top of
    // that.
    SlotsTest::SetUp();
    ResetFakeOutbound();
    clockHook = Clock;
    now = 5000;
    CopyText(searchWord, "hit");
    searchSlot = 1;
    resultSlots[1].tabNumber = 1;
    resultSlots[1].mode = RS_SEARCH;
    ASSERT_EQ(AllocResultRecords(1, SEARCH_RESULTS), 1);
  }
  void TearDown() override {
    ResetFakeOutbound();
    clockHook = nullptr;
    searchSlot = NONE_INDEX;
    SlotsTest::TearDown();
  }
  void Search(u32 slot) {
    OpenFakeSlot(slot, 1, 0);
    RunPass(slot, {Empty(247)});
  }
  std::string Archive(const std::string& table) {
    {
      ZipWriter w;
      w.Create("t.zip");
      w.AddFile("owner.dat", table.data(), table.size());
      w.Close();
    }
    return dir.Read("t.zip");
  }
  // Feeds a table to browse slot 2's connection the way a server answers each request.
  void FeedTable(u32 slot, u16 kind, const std::string& packed) {
    u32 offset = 0;
    for (int guard = 0; guard < 10000 && FakeSlotOpen(slot); ++guard) {
      // Pieces hold up to 1024 bytes and a shorter one ends the table: 1500 bytes go as 1024 and
      // 476. An exact multiple needs a final empty piece, so the loop can't stop when the data
      // runs out.
      u32 n = static_cast<u32>(std::min<size_t>(1024, packed.size() - offset));
      RunPass(slot, {PiecePacket(kind, offset, packed.substr(offset, n))});
      offset += n;
      if (n < 1024) break;
    }
  }
  TempDir dir;
};

TEST_F(SearchBrowseTest, ServerWithTwentyFiveHitsIsAskedThreeTimes) {
  Search(0);
  ASSERT_EQ(fakeOutbound.sent[0].size(), 1u);
  EXPECT_EQ(KindOf(fakeOutbound.sent[0][0]), 48);
  // Bytes 6 and 7 hold the position the page should start from; the search word follows with its
  // terminator.
  EXPECT_EQ(Get(fakeOutbound.sent[0][0], 6, 2), 0u);
  EXPECT_EQ(fakeOutbound.sent[0][0].substr(8, 4), std::string("hit\0", 4));
  // 37 pass between request and first page, and all 25 rows must carry that figure although 500
  // more pass before the second page.
  now += 37;
  RunPass(0, {Page(0, 10)});
  now += 500;  // later pages keep the first round trip
  RunPass(0, {Page(10, 10)});
  RunPass(0, {Page(20, 5)});
  ASSERT_EQ(fakeOutbound.sent[0].size(), 3u);
  EXPECT_EQ(Get(fakeOutbound.sent[0][1], 6, 2), 10u);
  EXPECT_EQ(Get(fakeOutbound.sent[0][2], 6, 2), 20u);
  EXPECT_FALSE(FakeSlotOpen(0));
  const ResultSlot& s = resultSlots[1];
  ASSERT_EQ(s.recordCount, 25u);
  for (u32 i = 0; i < 25; ++i) {
    EXPECT_EQ(s.records[i].folderOrPing, 37u);
    EXPECT_EQ(s.records[i].itemIndex, i);
  }
  EXPECT_STREQ(s.records[24].ownerId, "owner");
  EXPECT_STREQ(s.records[24].ext, "mp3");
  EXPECT_EQ(s.records[0].ownerIp, 0x0100007Fu);
}

TEST_F(SearchBrowseTest, MalformedPagesCloseAndAddNothing) {
  std::vector<Hit> eleven = Hits(0, 11);
  struct Case {
    const char* what;
    std::string packet;
  } cases[] = {
      {"eleven hits", HitsPacket(eleven, 11, 0, "owner", 11)},
      {"no hits (12 bytes)", HitsPacket({}, 0xFFFF, 0, "", 0)},
      {"count says more than sent", HitsPacket(Hits(0, 2), 0xFFFF, 0, "owner", 3)},
  };
  u32 slot = 0;
  for (const Case& c : cases) {
    Search(slot);
    RunPass(slot, {c.packet});
    EXPECT_FALSE(FakeSlotOpen(slot)) << c.what;
    // Still just the first request: a bad page must not lead to asking for another.
    EXPECT_EQ(fakeOutbound.sent[slot].size(), 1u) << c.what;
    ++slot;
  }
  EXPECT_EQ(resultSlots[1].recordCount, 0u);
}

TEST_F(SearchBrowseTest, FullSearchSlotEndsTheSearchKeepingItsRows) {
  // Leaves room for 5, so half of the page of ten fits before the search is stopped.
  for (u32 i = 0; i < SEARCH_RESULTS - 5; ++i) AddResultRecord(1, "o", "x", 1, 0, 0, 0, 0, MARK_NONE, 0);
  Search(0);
  RunPass(0, {Page(0, 10)});
  EXPECT_EQ(resultSlots[1].recordCount, SEARCH_RESULTS);
  EXPECT_EQ(fakeOutbound.stopSearches, 1u);
}

TEST_F(SearchBrowseTest, HitNameFillingItsRoomIsCutAndClosedTabsTakeNothing) {
  Search(0);
  // A name of 128 and an owner of 14 characters each lose the last one to the stored terminator.
  RunPass(0, {HitsPacket({Hit{std::string(128, 'n'), 5, 0}}, 0xFFFF, 1, std::string(14, 'o'), 1)});
  ASSERT_EQ(resultSlots[1].recordCount, 1u);
  EXPECT_EQ(std::string(resultSlots[1].records[0].fileName), std::string(127, 'n'));
  EXPECT_EQ(std::string(resultSlots[1].records[0].ownerId), std::string(13, 'o'));
  FreeResultSlot(1);  // the search tab was closed
  Search(1);
  RunPass(1, {Page(0, 3)});
  EXPECT_FALSE(FakeSlotOpen(1));
}

TEST_F(SearchBrowseTest, WholeBrowseFillsTheSlotAndEndsIt) {
  std::string files = FileEntry("a.avi", 0, 700) + FileEntry("b.txt", 1, 3);
  std::string folders = FolderEntry("D:", 0xFFFF) + FolderEntry("sub", 0);
  // A folder table padded to exactly two pieces travels as 1024, 1024 and 0 bytes.
  std::string folderArchive = Archive(folders);
  std::string fileArchive = Archive(files);
  folderArchive.resize(2048, '\0');  // bytes after the end record's comment-free tail are not read as entries
  OpenBrowse(2, "owner");
  OpenFakeSlot(3, 3, 2, "owner");
  RunPass(3, {Empty(247)});
  ASSERT_EQ(KindOf(fakeOutbound.sent[3].back()), 52);
  RunPass(3, {StatsPacket(2, 2, static_cast<u32>(fileArchive.size()), static_cast<u32>(folderArchive.size()))});
  ASSERT_EQ(KindOf(fakeOutbound.sent[3].back()), 54);
  EXPECT_EQ(Get(fakeOutbound.sent[3].back(), 6, 2), 0u);
  // The folder table comes first; its records must be in place before kind 53 asks for the file
  // table.
  FeedTable(3, 166, folderArchive);
  EXPECT_EQ(resultSlots[2].folderRecordCount, 2u);
  ASSERT_EQ(KindOf(fakeOutbound.sent[3].back()), 53);
  FeedTable(3, 165, fileArchive);
  EXPECT_FALSE(FakeSlotOpen(3));
  EXPECT_EQ(resultSlots[2].recordCount, 2u);
  EXPECT_EQ(resultSlots[2].browseState, BS_ENDED);
  EXPECT_EQ(resultSlots[2].fileTableBuffer, nullptr);
}

TEST_F(SearchBrowseTest, StatsBeyondTheBoundsCloseAndLeaveTheTabReceiving) {
  // The first three go too high in one field each (1048577 is 1 MiB plus one), the last announces
  // no files.
  struct Case {
    u32 files, folders, fileBytes, folderBytes;
  } cases[] = {{32769, 1, 10, 10}, {1, 8193, 10, 10}, {1, 1, 1048577, 10}, {0, 1, 10, 10}};
  u32 slot = 0;
  for (const Case& c : cases) {
    OpenBrowse(2, "owner");
    OpenFakeSlot(slot, 3, 2, "owner");
    RunPass(slot, {StatsPacket(c.files, c.folders, c.fileBytes, c.folderBytes)});
    EXPECT_FALSE(FakeSlotOpen(slot));
    // CloseOutboundConnection marks a browse failed just when its slot has records; refused stats
    // allocate none, so the tab stays as it was.
    EXPECT_EQ(resultSlots[2].browseState, BS_RECEIVING);
    EXPECT_EQ(HasResultRecords(2), 0);
    ++slot;
  }
}

TEST_F(SearchBrowseTest, PiecesForATabReopenedForAnotherUserTouchNothing) {
  OpenBrowse(2, "owner");
  OpenFakeSlot(0, 3, 2, "owner");
  RunPass(0, {StatsPacket(1, 1, 100, 100)});
  // The connection keeps "owner" as its peer id, so the slot no longer matches it: the piece isn't
  // copied and the close doesn't mark the new browse as failed.
  CopyText(resultSlots[2].ownerId, "someone");  // closed and reopened for another id
  RunPass(0, {PiecePacket(166, 0, std::string(50, 'x'))});
  EXPECT_FALSE(FakeSlotOpen(0));
  EXPECT_EQ(resultSlots[2].folderTableBuffer[0], 0);
  EXPECT_EQ(resultSlots[2].browseState, BS_RECEIVING);
}

TEST_F(SearchBrowseTest, BadPiecesCloseAndEndTheBrowse) {
  // With 100 bytes announced, 90 + 20 runs past the end and a 50-byte piece ends the table too
  // early. 01 04 is a count of 1025; 10 00 promises 16 bytes where 3 follow.
  struct Case {
    const char* what;
    std::string piece;
  } cases[] = {
      {"past the announced size", PiecePacket(166, 90, std::string(20, 'x'))},
      {"last piece short of the size", PiecePacket(166, 0, std::string(50, 'x'))},
      {"count above 1024", Packet(166, std::string("\x01\x04\0\0\0\0", 6) + std::string(1024, 'x'))},
      {"packet too short for its count", Packet(166, std::string("\x10\0\0\0\0\0", 6) + "abc")},
  };
  u32 slot = 0;
  for (const Case& c : cases) {
    // The previous round's buffers are still held, and an allocation for a taken slot would be
    // refused.
    FreeResultSlot(2);
    OpenBrowse(2, "owner");
    OpenFakeSlot(slot, 3, 2, "owner");
    RunPass(slot, {StatsPacket(1, 1, 100, 100)});
    RunPass(slot, {c.piece});
    EXPECT_FALSE(FakeSlotOpen(slot)) << c.what;
    EXPECT_EQ(resultSlots[2].browseState, BS_ENDED) << c.what;
    EXPECT_EQ(resultSlots[2].folderRecordCount, 0u) << c.what;
    ++slot;
  }
}
#endif
