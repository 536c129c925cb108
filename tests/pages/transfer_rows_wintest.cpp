// The rows of the download and upload lists, read back from real list views.
#include <gtest/gtest.h>

#include <cstring>

#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "pages_fixture.h"

namespace {

// Rows are tied to records by the record index in their param, not by their position. The tests
// place rows at positions that differ from the indexes so that a mix-up shows.
class TransferRowsTest : public PagesFixture {
 protected:
  // The record indexes in the order shown. One column is enough to read, as only the param is
  // used.
  std::vector<u32> Params(HWND list) {
    std::vector<u32> out;
    for (const ListRow& r : ReadRows(list, 1)) out.push_back(r.param);
    return out;
  }
};

// Both lists go through the same operations on their own records.
struct ListSide {
  // The name labels a failure; the flag chooses the list view, the record type and the functions
  // called.
  const char* name;
  bool upload;
};
const ListSide sides[] = {{"download", false}, {"upload", true}};

}  // namespace

// Columns 3 to 6 are bytes, speed, percent and remaining time. Speed is in units of 1024 bytes:
// 2560 gives 2.50k. Its fraction turns to three digits at a remainder of 1020, while 1019 still
// gives 99. Percent is rounded down, so 1 of 3 is 33%. 3661 seconds is one hour, one minute and
// one second, shown as 1:01'01.
TEST_F(TransferRowsTest, ProgressColumnsFromTheRecord) {
  struct Case {
    u64 bytes, fileSize;
    u32 speed, seconds;
    const char *bytesText, *speedText, *percentText, *remainingText;
  } cases[] = {
      {1024, 4096, 512, 3661, "1,024", "0.50k", "25%", "1:01'01"},
      {0, 100, 0, 59, "0", "0.00k", "0%", "0:00'59"},
      {5000, 0, 1023, 0, "5,000", "0.100k", "0%", "0:00'00"},  // no size: 0%; a three-digit fraction
      {1, 3, 1019, 60, "1", "0.99k", "33%", "0:01'00"},
      {1, 3, 1020, 3600, "1", "0.100k", "33%", "1:00'00"},
      {3000000000ull, 6000000000ull, 2560, 86399, "3,000,000,000", "2.50k", "50%", "23:59'59"},
      {10, 10, 1048576, 4294967295u, "10", "1024.00k", "100%", "1193046:28'15"},  // the unknown time
  };
  for (const ListSide& side : sides) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << side.name << " " << c.bytesText << " " << c.speed << " " << c.seconds);
      HWND list = side.upload ? uploadListView : downloadListView;
      // Each case starts from an empty list and zero counts, since the rows of the case before
      // would carry the same indexes.
      SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
      records.downloadCount = records.uploadCount = 0;
      PutRow(list, 3, "other", "연결중");
      // Index 8 sits at row 1, so an update that took the index for a position would miss it. The
      // row with index 3 must come through unchanged.
      PutRow(list, 8, "peer", "전송중");
      if (side.upload) {
        UploadRecord& u = PutUpload(8, "peer", "a.avi", US_TRANSFERRING);
        u.sent = c.bytes;
        u.fileSize = c.fileSize;
        u.speed = c.speed;
        UpdateUploadRowProgress(8, c.seconds);
      } else {
        DownloadRecord& d = PutDownload(8, "peer", "a.avi", DS_TRANSFERRING);
        d.received = c.bytes;
        d.fileSize = c.fileSize;
        d.speed = c.speed;
        UpdateDownloadRowProgress(8, c.seconds);
      }
      std::vector<ListRow> rows = ReadRows(list, 8);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[1].cells[3], c.bytesText);
      EXPECT_EQ(rows[1].cells[4], c.speedText);
      EXPECT_EQ(rows[1].cells[5], c.percentText);
      EXPECT_EQ(rows[1].cells[6], c.remainingText);
      // The progress update writes four columns and leaves the status text alone.
      EXPECT_EQ(rows[1].cells[7], "전송중");
      EXPECT_EQ(rows[0].cells[3], "");  // the other row is left alone
      EXPECT_EQ(rows[0].cells[7], "연결중");
    }
  }
}

// The progress update first writes 1000 bytes and 9 seconds left, so the final 2,500, 100% and
// 0:00'00 can only come from the done call. The speed of 1536 still reads 1.50k.
TEST_F(TransferRowsTest, DoneSetsFinalFiguresAndKeepsTheSpeed) {
  for (const ListSide& side : sides) {
    SCOPED_TRACE(side.name);
    HWND list = side.upload ? uploadListView : downloadListView;
    PutRow(list, 2, "peer");
    if (side.upload) {
      UploadRecord& u = PutUpload(2, "peer", "a.avi", US_TRANSFERRING);
      u.fileSize = 2500;
      u.sent = 1000;
      u.speed = 1536;
      UpdateUploadRowProgress(2, 9);
      u.sent = 2500;
      SetUploadRowDone(2);
    } else {
      DownloadRecord& d = PutDownload(2, "peer", "a.avi", DS_TRANSFERRING);
      d.fileSize = 2500;
      d.received = 1000;
      d.speed = 1536;
      UpdateDownloadRowProgress(2, 9);
      d.received = 2500;
      SetDownloadRowDone(2);
    }
    std::vector<ListRow> rows = ReadRows(list, 7);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[3], "2,500");
    EXPECT_EQ(rows[0].cells[4], "1.50k");
    EXPECT_EQ(rows[0].cells[5], "100%");
    EXPECT_EQ(rows[0].cells[6], "0:00'00");
  }
}

// States 1 and 6 show image 1, states 4 and 5 image 2, and the others image 0. The cases run on
// the same row one after the other, so state 2 also checks that the image of state 1 is taken
// back.
TEST_F(TransferRowsTest, IconFollowsTheState) {
  struct Case {
    u32 state;
    int image;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 2}, {5, 2}, {6, 1}, {7, 0}};
  for (const ListSide& side : sides) {
    HWND list = side.upload ? uploadListView : downloadListView;
    PutRow(list, 0, "a");
    PutRow(list, 5, "b");
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << side.name << " state " << c.state);
      int answer = side.upload ? SetUploadRowIcon(5, c.state) : SetDownloadRowIcon(5, c.state);
      // -1 is the answer when no row carries the index.
      EXPECT_NE(answer, -1);
      std::vector<ListRow> rows = ReadRows(list, 1);
      EXPECT_EQ(rows[1].image, c.image);
      EXPECT_EQ(rows[0].image, 0);
    }
  }
}

// Record 4 exists on both sides but no row carries its index; the only row has index 0. Each call
// must then do nothing, and above all not fall back to the row that is there.
TEST_F(TransferRowsTest, IndexWithoutRowChangesNothing) {
  PutRow(downloadListView, 0, "a", "대기중");
  PutRow(uploadListView, 0, "b", "전송중");
  PutDownload(4, "a", "x", DS_TRANSFERRING).speed = 100;
  PutUpload(4, "b", "y", US_TRANSFERRING).speed = 100;
  EXPECT_EQ(SetDownloadRowIcon(4, DS_TRANSFERRING), -1);
  EXPECT_EQ(SetUploadRowIcon(4, US_TRANSFERRING), -1);
  SetDownloadRowStatus(4, "접속끊김");
  SetUploadRowStatus(4, "접속끊김");
  UpdateDownloadRowProgress(4, 10);
  UpdateUploadRowProgress(4, 10);
  SetDownloadRowDone(4);
  SetUploadRowDone(4);
  RemoveDownloadRow(4);
  RemoveUploadRow(4);
  std::vector<ListRow> down = ReadRows(downloadListView, 8), up = ReadRows(uploadListView, 8);
  ASSERT_EQ(down.size(), 1u);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(down[0].cells[7], "대기중");
  EXPECT_EQ(down[0].cells[3], "");
  EXPECT_EQ(up[0].cells[7], "전송중");
  EXPECT_EQ(up[0].cells[4], "");

  // Without the lists (before the controls are built) nothing is found either.
  downloadListView = uploadListView = nullptr;
  // The icon functions answer -1 as for a missing row. The three calls after them have no result
  // to check; the test only needs them to return.
  EXPECT_EQ(SetDownloadRowIcon(0, DS_CONNECTING), -1);
  EXPECT_EQ(SetUploadRowIcon(0, US_CONNECTING), -1);
  SetDownloadRowStatus(0, "연결중");
  AddUploadRow(1, "b", "y", "1");
  RebuildDownloadList();
}

// Rows are added with indexes 3, 9 and 5, so index 5 is at row 2 and no row with that position
// exists. Removing 9 and then 3 shifts the last row up each time, and it must keep its param.
TEST_F(TransferRowsTest, StatusAndRemovalFindTheRowByItsIndex) {
  for (const ListSide& side : sides) {
    SCOPED_TRACE(side.name);
    HWND list = side.upload ? uploadListView : downloadListView;
    PutRow(list, 3, "a", "연결중");
    PutRow(list, 9, "b", "연결중");
    PutRow(list, 5, "c", "연결중");
    const char* text = "파일요청 실패-서버가 중지된 상태거나 해당 파일이 없습니다.";
    side.upload ? SetUploadRowStatus(5, text) : SetDownloadRowStatus(5, text);
    std::vector<ListRow> rows = ReadRows(list, 8);
    EXPECT_EQ(rows[0].cells[7], "연결중");
    EXPECT_EQ(rows[1].cells[7], "연결중");
    EXPECT_EQ(rows[2].cells[7], text);
    EXPECT_EQ(rows[2].cells[0], "c");

    side.upload ? RemoveUploadRow(9) : RemoveDownloadRow(9);
    EXPECT_EQ(Params(list), (std::vector<u32>{3, 5}));
    side.upload ? RemoveUploadRow(3) : RemoveDownloadRow(3);
    EXPECT_EQ(Params(list), (std::vector<u32>{5}));
  }
}

// The new rows have indexes 17 and 2 and stay in the order they were added: the list is not sorted
// by index. A new row starts with zero progress, image 1 and the connecting text.
TEST_F(TransferRowsTest, NewUploadRowGoesAtTheEnd) {
  PutRow(uploadListView, 0, "first");
  AddUploadRow(17, "peer", "영화 파일.avi", "1,048,576");
  AddUploadRow(2, "other", "b.txt", "10");
  std::vector<ListRow> rows = ReadRows(uploadListView, 8);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].param, 0u);
  EXPECT_EQ(rows[1].param, 17u);
  EXPECT_EQ(rows[1].image, 1);
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"peer", "영화 파일.avi", "1,048,576", "0", "0.00k", "0%",
                                                     "0:00'00", "연결중"}));
  EXPECT_EQ(rows[2].param, 2u);
  EXPECT_EQ(rows[2].cells[0], "other");
}

// Groups come in the order in which each uploader first appears, and records keep their order
// within a group. For A, B, A, C, B this gives 0 and 2 for A, 1 and 4 for B, then 3 for C.
TEST_F(TransferRowsTest, RebuildGroupsRowsByUploader) {
  struct Case {
    const char* what;
    std::vector<const char*> uploaders;  // per record index; nullptr is a free record
    std::vector<u32> order;
  } cases[] = {
      {"two of A around B", {"A", "B", "A"}, {0, 2, 1}},
      {"three groups", {"A", "B", "A", "C", "B"}, {0, 2, 1, 4, 3}},
      {"after the whole run", {"A", "A", "B", "A", "A"}, {0, 1, 3, 4, 2}},
      {"free records skipped", {nullptr, "B", nullptr, "A", "B"}, {1, 4, 3}},
      {"ids compared byte for byte", {"a", "A", "a"}, {0, 2, 1}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records of a longer case before would otherwise show up as extra rows.
    for (DownloadRecord& d : downloads_) d = DownloadRecord{};
    records.downloadCount = 0;
    // A row with no record behind it. No expected order contains 900, so the rebuild has to empty
    // the list first, even when there are no records to add.
    PutRow(downloadListView, 900, "stale");
    for (size_t i = 0; i < c.uploaders.size(); ++i)
      if (c.uploaders[i]) PutDownload(static_cast<u32>(i), c.uploaders[i], "f", DS_STOPPED);
    RebuildDownloadList();
    EXPECT_EQ(Params(downloadListView), c.order);
  }
}

// A rebuilt row takes only the names, sizes, received bytes and subfolder from its record. Speed,
// percent, time and status start afresh, so a complete file shows 0% and a record with speed 5000
// shows 0.00k.
TEST_F(TransferRowsTest, RebuiltRowsShowTheRecordsAsDisconnected) {
  // Words from both the forbidden and the blocked table are masked in the shown file name, one #
  // per letter and without regard to case: "bad" becomes ### and "ugly" becomes ####.
  static char forbidden[1][FILTER_WORD_SIZE] = {"BAD"};
  static BlockedWord blocked[1] = {{0, "UGLY"}};
  static char groups[1][FILTER_WORD_SIZE] = {"group"};
  WordFilterTables saved = wordFilter;
  wordFilter = WordFilterTables{forbidden, groups, blocked, 1, 1, 1};

  DownloadRecord& a = PutDownload(0, "peer", "a bad ugly.avi", DS_COMPLETE);
  a.fileSize = 1234567;
  a.received = 1234567;
  CopyText(a.subfolder, "영화");
  DownloadRecord& b = PutDownload(3, "other", "b.txt", DS_TRANSFERRING);
  b.fileSize = 0;
  b.received = 0;
  b.speed = 5000;
  RebuildDownloadList();
  // Put back before the checks, because a failed ASSERT leaves the function at once.
  wordFilter = saved;

  std::vector<ListRow> rows = ReadRows(downloadListView, DOWNLOAD_COLUMNS);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].param, 0u);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"peer", "a ### ####.avi", "1,234,567", "1,234,567", "0.00k",
                                                     "0%", "0:00'00", "접속끊김", "영화"}));
  EXPECT_EQ(rows[1].param, 3u);
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"other", "b.txt", "0", "0", "0.00k", "0%", "0:00'00",
                                                     "접속끊김", ""}));
  for (const ListRow& r : rows) EXPECT_EQ(r.image, 0);
  EXPECT_STREQ(records.downloads[0].fileName, "a bad ugly.avi");  // only the shown text is masked
}

// The position is a percentage rounded down: 1 of 3 gives 33. A total of 0 gives 0 instead of a
// division, and more done than the total stays at 100.
TEST_F(TransferRowsTest, SearchProgressPosition) {
  struct Case {
    i32 done, total;
    int position;
  } cases[] = {{5, 0, 0}, {7, 7, 100}, {9, 7, 100}, {1, 3, 33}, {0, 100, 0}, {50, 100, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
    // No case expects 77, so a call that left the bar alone would fail, also where 0 is expected.
    SendMessageA(searchProgress, PBM_SETPOS, 77, 0);
    SetSearchProgress(c.done, c.total);
    EXPECT_EQ(SendMessageA(searchProgress, PBM_GETPOS, 0, 0), c.position);
  }
}
