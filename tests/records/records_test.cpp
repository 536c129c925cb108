// Download and upload records: creation, lookups, purges, states and speed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/engine/result_slots.h"
#include "client/engine/share_index.h"
#include "tables_fixture.h"
#include "tests/support/interface_trace.h"

// Gives result slot 2 three records and the share index two files on top of the base fixture, so a
// test can start downloads from (2, 0) to (2, 2) and uploads from items 0 and 1. Positions just
// past these ends serve as the refused arguments.
class RecordsTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    results.assign(3, ResultRecord{});
    for (u32 i = 0; i < results.size(); ++i) {
      ResultRecord& r = results[i];
      // The bytes behind the terminator are there on purpose: a whole-field copy of the id keeps
      // them and a string copy loses them, which the memcmp in the first test can tell apart.
      std::memcpy(r.ownerId, "owner\0garbage", USER_ID_SIZE);
      std::snprintf(r.fileName, sizeof r.fileName, "file%u.avi", i);
      r.fileSize = 1000 + i;
      r.ownerIp = 0x0100007F;
      r.ownerPort = 7824;
      // The stored index differs from the record's position (record 1 holds 41), so a copy that
      // took the position by mistake would show.
      r.itemIndex = static_cast<u16>(40 + i);
    }
    // The slot keeps a bare pointer into the vector, so results must not grow or be reassigned
    // while a test runs.
    resultSlots[2].records = results.data();
    resultSlots[2].recordCount = static_cast<u32>(results.size());

    shareIndex.fileCount = 2;
    CopyText(shareIndex.files[0].fileName, "a.mp3");
    shareIndex.files[0].fileSize = 5000;
    CopyText(shareIndex.files[1].fileName, "b.mp3");
    shareIndex.files[1].fileSize = 6000;
  }
  // The slots outlive the fixture, so the pointer is taken out before the vector behind it is
  // destroyed.
  void TearDown() override {
    resultSlots[2].records = nullptr;
    resultSlots[2].recordCount = 0;
    TablesTest::TearDown();
  }
  std::vector<ResultRecord> results;
};

// Adding takes the slot, the record within it and a subfolder, and answers with the index of the
// table record used, or -1 when refused.
TEST_F(RecordsTest, AddDownloadRecordCopiesTheResultAndRefusesBadArguments) {
  int i = AddDownloadRecord(2, 1, "folder");
  ASSERT_EQ(i, 0);
  const DownloadRecord& d = records.downloads[0];
  EXPECT_EQ(d.state, DS_CONNECTING);
  // Compares the full field, including the bytes after the terminator.
  EXPECT_EQ(std::memcmp(d.uploaderId, "owner\0garbage", USER_ID_SIZE), 0);
  EXPECT_STREQ(d.fileName, "file1.avi");
  EXPECT_STREQ(d.subfolder, "folder");
  EXPECT_EQ(d.fileSize, 1001u);
  EXPECT_EQ(d.uploaderIp, 0x0100007Fu);
  EXPECT_EQ(d.uploaderPort, 7824);
  EXPECT_EQ(d.itemIndex, 41);
  EXPECT_EQ(records.downloadCount, 1u);
  // A null subfolder is accepted and stored as empty text.
  EXPECT_EQ(AddDownloadRecord(2, 2, nullptr), 1);
  EXPECT_STREQ(records.downloads[1].subfolder, "");

  EXPECT_EQ(AddDownloadRecord(2, 3, nullptr), -1);  // past the result count
  EXPECT_EQ(AddDownloadRecord(1, 0, nullptr), -1);  // a slot without records
  EXPECT_EQ(AddDownloadRecord(RESULT_SLOT_COUNT, 0, nullptr), -1);
  // The three refusals above must leave the count alone, since it has to match the records in use.
  EXPECT_EQ(records.downloadCount, 2u);

  // A freed record is taken again first; a full table refuses.
  EXPECT_EQ(RemoveDownloadRecord(0), 1);
  // The second removal finds the record already free and answers 0, so the count cannot drop twice
  // for one record.
  EXPECT_EQ(RemoveDownloadRecord(0), 0);
  // Index 0 comes back although record 1 is still in use: the search takes the lowest free record,
  // not the one after the last.
  EXPECT_EQ(AddDownloadRecord(2, 0, nullptr), 0);
  while (records.downloadCount < MAX_DOWNLOADS) ASSERT_GE(AddDownloadRecord(2, 0, nullptr), 0);
  EXPECT_EQ(AddDownloadRecord(2, 0, nullptr), -1);
}

// Records 2 and 4 are left free between used ones, so a lookup has to step over holes and cannot
// stop at the first free record or after downloadCount entries.
TEST_F(RecordsTest, DownloadLookups) {
  PutDownload(0, "kim", "song.mp3", DS_STOPPED);
  CopyText(PutDownload(1, "kim", "song.mp3", DS_WAITING).subfolder, "album");
  PutDownload(3, "lee", "clip.avi", DS_WAITING);
  PutDownload(5, "kim", "other.mp3", DS_WAITING);

  EXPECT_EQ(FindDownloadRecord("song.mp3", nullptr), 0);
  EXPECT_EQ(FindDownloadRecord("song.mp3", "album"), 1);
  // Name and subfolder must both match; the clip exists, but only without a subfolder.
  EXPECT_EQ(FindDownloadRecord("clip.avi", "album"), -1);
  // Names and subfolders compare as the file system compares them: letter case
  // does not make another file.
  EXPECT_EQ(FindDownloadRecord("Song.mp3", nullptr), 0);
  EXPECT_EQ(FindDownloadRecord("SONG.MP3", "Album"), 1);
  // The beginning of a name is no match.
  EXPECT_EQ(FindDownloadRecord("song.mp", nullptr), -1);
  // Freed by hand, so the state and the count are changed together to keep them consistent.
  records.downloads[0].state = DS_FREE;
  --records.downloadCount;
  EXPECT_EQ(FindDownloadRecord("song.mp3", nullptr), -1);  // the one left has a subfolder

  // Records 1 and 5 both wait for kim; the lower index wins.
  EXPECT_EQ(FindWaitingDownload("kim"), 1);
  EXPECT_EQ(FindWaitingDownload("lee"), 3);
  EXPECT_EQ(FindWaitingDownload("park"), -1);

  // Busy: another record of the same uploader connecting or transferring; the
  // record itself and waiting or stopped ones do not count.
  EXPECT_EQ(IsUploaderBusy(1), 0);
  records.downloads[1].state = DS_TRANSFERRING;
  // Record 1 is the one transferring and does not make itself busy, while record 5 below, of the
  // same uploader, sees it.
  EXPECT_EQ(IsUploaderBusy(1), 0);
  EXPECT_EQ(IsUploaderBusy(5), 1);
  EXPECT_EQ(IsUploaderBusy(3), 0);
  records.downloads[1].state = DS_CONNECTING;
  EXPECT_EQ(IsUploaderBusy(5), 1);
  EXPECT_EQ(IsUploaderBusy(2), 0);  // free
  EXPECT_EQ(IsUploaderBusy(MAX_DOWNLOADS), 0);
}

// Purging one frees the lowest completed record (1) and leaves 4 and 9, so the count goes from 4
// to 3; purging all then leaves just the running transfer.
TEST_F(RecordsTest, PurgesRemoveOnlyCompletedDownloads) {
  PutDownload(1, "a", "1", DS_COMPLETE);
  PutDownload(2, "a", "2", DS_TRANSFERRING);
  PutDownload(4, "a", "3", DS_COMPLETE);
  PutDownload(9, "a", "4", DS_COMPLETE);
  PurgeOneCompletedDownload();
  EXPECT_EQ(records.downloads[1].state, DS_FREE);
  EXPECT_EQ(records.downloads[4].state, DS_COMPLETE);
  EXPECT_EQ(records.downloadCount, 3u);
  PurgeCompletedDownloads();
  EXPECT_EQ(records.downloadCount, 1u);
  EXPECT_EQ(records.downloads[2].state, DS_TRANSFERRING);
  EXPECT_EQ(records.downloads[9].state, DS_FREE);
}

TEST_F(RecordsTest, StateSettersRefuseFreeAndOutOfRangeRecords) {
  PutDownload(0, "a", "1", DS_CONNECTING);
  SetDownloadState(0, DS_TRANSFERRING);
  EXPECT_EQ(records.downloads[0].state, DS_TRANSFERRING);
  // A state set on a free record would put it in use without raising the count, so the setter
  // answers 0 and changes nothing.
  EXPECT_EQ(SetDownloadState(1, DS_STOPPED), 0);
  EXPECT_EQ(records.downloads[1].state, DS_FREE);
  EXPECT_EQ(SetDownloadState(MAX_DOWNLOADS, DS_STOPPED), 0);
  EXPECT_EQ(SetUploadState(3, US_COMPLETE), 0);
  EXPECT_EQ(records.uploads[3].state, US_FREE);
  EXPECT_EQ(RemoveUploadRecord(MAX_UPLOADS), 0);
}

// One row of figures used for both tables: done goes into received or sent. The result is 0 when
// no update is due, -1 when the remaining time cannot be told, and otherwise the seconds left;
// speed is what the record holds afterwards, in bytes per second.
struct SpeedCase {
  const char* what;
  u32 lastSpeedTime, startTime, now;
  u64 startBytes, done, fileSize;
  i64 result;
  u32 speed;
};

// Speed is the bytes since the start divided by whole seconds, and the time left is the rest
// divided by that speed. With 9999 ms counted as 9 s, 4500 bytes give 500 a second, and the 4500
// still to come take 9 s. In the wrapped clock row the start lies 10,000 ms before zero, so
// unsigned subtraction gives 10,500 ms, or 10 s.
TEST_F(RecordsTest, SpeedUpdatesOfBothTables) {
  // Must be 64 bits wide: 5 * GB is 5,368,709,120 and would not fit in 32.
  const u64 GB = 1ull << 30;
  const SpeedCase cases[] = {
      {"under a second since the last update", 99001, 90000, 100000, 0, 5000, 10000, 0, 7},
      {"the first second of a transfer", 0, 99500, 100000, 0, 5000, 10000, -1, 0},
      {"nothing received since the start", 0, 90000, 100000, 3000, 3000, 10000, -1, 0},
      {"start above the bytes done", 0, 90000, 100000, 4000, 3000, 10000, -1, 0},
      {"ten seconds, 5000 bytes", 0, 90000, 100000, 0, 5000, 10000, 10, 500},
      {"partial seconds round down", 0, 90001, 100000, 1000, 5500, 10000, 9, 500},
      {"clock wrapped since the start", 0xFFFFF000u, 0xFFFFD8F0u, 500, 0, 20000, 40000, 10, 2000},
      {"5 GB in 1000 s, counted in 64 bits", 0, 0, 1000000, 0, 5 * GB, 6 * GB, 200, 5368709},
      {"remaining time too long to tell", 0, 0, 1000000, 0, 1000, 0x1000000000000ull, -1, 1},
  };
  // The -1 rows guard the divisions and the subtraction: half a second counts as zero whole
  // seconds, no new bytes make the speed zero, and a start above the bytes done would wrap around
  // below zero. In the last row the speed of 1 is valid, but nearly 2^48 seconds are left.
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int table = 0; table < 2; ++table) {
      testNow = c.now;
      i64 result;
      u32 speed, last;
      if (table == 0) {
        DownloadRecord& d = PutDownload(7, "a", "f", DS_TRANSFERRING);
        d.lastSpeedTime = c.lastSpeedTime, d.startTime = c.startTime, d.startBytes = c.startBytes;
        // The old speed of 7 is a marker: it survives when no update is due and is replaced by a
        // computed speed or 0 otherwise.
        d.received = c.done, d.fileSize = c.fileSize, d.speed = 7;
        result = UpdateDownloadSpeed(7);
        // Read before the record is removed, since d still refers to the table entry.
        speed = d.speed, last = d.lastSpeedTime;
        RemoveDownloadRecord(7);
      } else {
        UploadRecord& u = PutUpload(7, "a", "f", US_TRANSFERRING);
        u.lastSpeedTime = c.lastSpeedTime, u.startTime = c.startTime, u.startBytes = c.startBytes;
        u.sent = c.done, u.fileSize = c.fileSize, u.speed = 7;
        result = UpdateUploadSpeed(7);
        speed = u.speed, last = u.lastSpeedTime;
        RemoveUploadRecord(7);
      }
      EXPECT_EQ(result, c.result) << "table " << table;
      EXPECT_EQ(speed, c.speed) << "table " << table;
      // The update time moves to now even when the answer is -1; it stays put when the last update
      // is under a second old.
      EXPECT_EQ(last, c.result == 0 ? c.lastSpeedTime : c.now) << "table " << table;
    }
  }
  // A free or out-of-range record answers 0, the same as an update that is not due yet.
  EXPECT_EQ(UpdateDownloadSpeed(3), 0);  // free
  EXPECT_EQ(UpdateUploadSpeed(MAX_UPLOADS), 0);
}

// The item number is a position in the share index; the name and size are taken from there and the
// number is kept in the record.
TEST_F(RecordsTest, AddUploadRecordTakesTheShareItem) {
  int i = AddUploadRecord(1, "requester");
  ASSERT_EQ(i, 0);
  const UploadRecord& u = records.uploads[0];
  EXPECT_EQ(u.state, US_CONNECTING);
  EXPECT_STREQ(u.downloaderId, "requester");
  EXPECT_STREQ(u.fileName, "b.mp3");
  EXPECT_EQ(u.fileSize, 6000u);
  EXPECT_EQ(u.itemIndex, 1);
  EXPECT_EQ(u.stopState, STOP_NONE);
  EXPECT_EQ(AddUploadRecord(2, "requester"), -1);  // past the share index
  while (records.uploadCount < MAX_UPLOADS) ASSERT_GE(AddUploadRecord(0, "x"), 0);
  EXPECT_EQ(AddUploadRecord(0, "x"), -1);
}

// The return value says whether the request may go ahead, and out gives the old record to take
// over, or -1 if a new one is needed.
TEST_F(RecordsTest, FindUploadRecordRefusesASecondUploadAndFindsTheOneToReuse) {
  UploadRecord& old = PutUpload(3, "kim", "a.mp3", US_DISCONNECTED);
  old.fileSize = 5000;
  old.itemIndex = 9;  // the share index was rebuilt since
  // An unlikely start value, so a call that forgot to write out would be noticed.
  int out = 77;
  // Matched by downloader, name and size: the stored index 9 no longer fits item 0, yet the record
  // is found.
  EXPECT_EQ(FindUploadRecord("kim", 0, &out), 1);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(FindUploadRecord("kim", 1, &out), 1);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(FindUploadRecord("lee", 0, &out), 1);
  EXPECT_EQ(out, -1);
  // One byte of difference in size makes it another file, so the request is allowed but the record
  // is not reused.
  old.fileSize = 5001;
  EXPECT_EQ(FindUploadRecord("kim", 0, &out), 1);
  EXPECT_EQ(out, -1);
  old.fileSize = 5000;

  // Reuse takes the new item's index, so its credits match again.
  old.nonPaying = 1;
  old.stopState = STOP_DONE;
  ASSERT_EQ(ReuseUploadRecord(3, 0), 1);
  EXPECT_EQ(old.state, US_CONNECTING);
  EXPECT_EQ(old.itemIndex, 0);
  EXPECT_EQ(old.stopState, STOP_NONE);
  EXPECT_EQ(old.nonPaying, 0u);
  // Record 4 is free, and there is nothing to take over.
  EXPECT_EQ(ReuseUploadRecord(4, 0), 0);

  // Running now: any further request of kim is refused, also for another file.
  EXPECT_EQ(FindUploadRecord("kim", 1, &out), 0);
  old.state = US_TRANSFERRING;
  EXPECT_EQ(FindUploadRecord("kim", 0, &out), 0);
  EXPECT_EQ(FindUploadRecord("lee", 1, &out), 1);
}

// Finished means disconnected or complete. Purging one takes the lowest such index, first 2 and
// then 5; the third call finds none and changes nothing.
TEST_F(RecordsTest, PurgesRemoveOnlyFinishedUploads) {
  PutUpload(0, "a", "1", US_CONNECTING);
  PutUpload(1, "b", "2", US_TRANSFERRING);
  PutUpload(2, "c", "3", US_DISCONNECTED);
  PutUpload(5, "d", "4", US_COMPLETE);
  PurgeOneFinishedUpload();
  EXPECT_EQ(records.uploads[2].state, US_FREE);
  EXPECT_EQ(records.uploads[5].state, US_COMPLETE);
  PurgeOneFinishedUpload();
  EXPECT_EQ(records.uploads[5].state, US_FREE);
  PurgeOneFinishedUpload();
  EXPECT_EQ(records.uploadCount, 2u);
  PutUpload(6, "e", "5", US_COMPLETE);
  // A high index shows that the purge scans far beyond the number of records in use.
  PutUpload(200, "f", "6", US_DISCONNECTED);
  PurgeFinishedUploads();
  EXPECT_EQ(records.uploadCount, 2u);
  EXPECT_EQ(records.uploads[0].state, US_CONNECTING);
  EXPECT_EQ(records.uploads[1].state, US_TRANSFERRING);
  EXPECT_EQ(records.uploads[200].state, US_FREE);
}

// A transfer whose data stopped coming for a second has its row written from its
// record all the same; one with data under a second ago, or not transferring, not.
TEST_F(RecordsTest, StalledTransfersHaveTheirRowsWritten) {
  if (!InterfaceTraced()) GTEST_SKIP() << "the interface's calls are recorded in the native build";
  struct Case {
    const char* what;
    u32 state, sinceData;
    bool written;
  } cases[] = {
      {"transferring, nothing for 1.5 s", DS_TRANSFERRING, 1500, true},
      {"transferring, nothing for exactly a second", DS_TRANSFERRING, 1000, true},
      {"transferring, data 0.5 s ago", DS_TRANSFERRING, 500, false},
      {"connecting", DS_CONNECTING, 5000, false},
      {"stopped", DS_STOPPED, 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testNow = 100000;
    DownloadRecord& d = PutDownload(4, "a", "f", c.state);
    // The last speed update stands for the last data: 1500 ms ago puts it at 98500 with the clock
    // at 100000.
    d.startTime = 90000, d.lastSpeedTime = 100000 - c.sinceData, d.startBytes = 0;
    d.received = 600000, d.fileSize = 1500000;
    // Just the transferring state is translated. The other rows hand over the download state's
    // number as it is, which works as long as that number differs from US_TRANSFERRING.
    UploadRecord& u = PutUpload(9, "b", "g", c.state == DS_TRANSFERRING ? u16{US_TRANSFERRING} : c.state);
    u.startTime = 90000, u.lastSpeedTime = 100000 - c.sinceData, u.startBytes = 0;
    u.sent = 300000, u.fileSize = 600000;
    // Drops the calls recorded while the records were set up, so the comparison sees those of the
    // refresh alone.
    interfaceTrace.clear();
    RefreshStalledTransferRows();
    // 600,000 bytes in 10 s: 60,000 a second, 15 s left; 300,000 of 600,000: 10 s left.
    EXPECT_EQ(TraceOf("UpdateDownloadRowProgress"),
              c.written ? std::vector<std::string>{"UpdateDownloadRowProgress 4 15"} : std::vector<std::string>{});
    EXPECT_EQ(TraceOf("UpdateUploadRowProgress"),
              c.written ? std::vector<std::string>{"UpdateUploadRowProgress 9 10"} : std::vector<std::string>{});
    RemoveDownloadRecord(4);
    RemoveUploadRecord(9);
  }
}
