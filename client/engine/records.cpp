// Download and upload records: creation, lookup, state, purges and speed.
#include "client/engine/records.h"

#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/clock.h"
#include "client/engine/personal_server.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"
#include "platform/windows_name.h"

// Keeps transfers in two fixed tables, where state 0 marks a free entry and a record's position is
// its name until it is freed. Adding takes the first free entry and raises the table's count;
// removing closes the connection, frees the entry, lowers the count and drops the row. State and
// speed calls resolve their index through LiveDownload or LiveUpload, so a stale index does
// nothing. The counts must equal the entries in use, because the scans end on them. Removing a
// download can run other code through the close, so what was read before it has to be checked
// again.
static bool SameId(const char* a, const char* b) { return std::strncmp(a, b, USER_ID_SIZE) == 0; }

// Visits the records in use in table order, stopping once `count` have been seen;
// fn returns true to stop early.
template <typename R, typename Fn>
static void ForEachInUse(R* table, u32 capacity, u32 count, Fn fn) {
  if (!table) return;
  // With records at 0, 3 and 9 and a count of 3, the loop ends right after entry 9. A count that
  // is too low would hide the later records from every search built on this.
  u32 seen = 0;
  for (u32 i = 0; i < capacity && seen < count; ++i) {
    if (table[i].state == 0) continue;
    ++seen;
    if (fn(i, table[i])) return;
  }
}

// A missing table, an index past the end and a free entry all give nullptr. A -1 from a failed
// search becomes 0xFFFFFFFF as u32 and fails the range test too.
static DownloadRecord* LiveDownload(u32 i) {
  if (!records.downloads || i >= MAX_DOWNLOADS || records.downloads[i].state == DS_FREE) return nullptr;
  return &records.downloads[i];
}

static UploadRecord* LiveUpload(u32 i) {
  if (!records.uploads || i >= MAX_UPLOADS || records.uploads[i].state == US_FREE) return nullptr;
  return &records.uploads[i];
}

// Returns the new record's index, or -1 when the table is full or the result is not there. The
// values are copied out of the result, so the download does not need the result slot afterwards.
int AddDownloadRecord(u32 slot, u32 resultIndex, const char* subfolder) {
  if (!records.downloads || records.downloadCount >= MAX_DOWNLOADS || slot >= RESULT_SLOT_COUNT) return -1;
  const ResultSlot& s = resultSlots[slot];
  if (!s.records || resultIndex >= s.recordCount) return -1;
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) {
    DownloadRecord& d = records.downloads[i];
    if (d.state != DS_FREE) continue;
    const ResultRecord& r = s.records[resultIndex];
    std::memcpy(d.uploaderId, r.ownerId, USER_ID_SIZE);
    CopyText(d.fileName, r.fileName);
    d.fileSize = r.fileSize;
    d.uploaderIp = r.ownerIp;
    d.uploaderPort = r.ownerPort;
    d.itemIndex = r.itemIndex;
    // A null subfolder is stored as empty text, the same form FindDownloadRecord gives a null
    // argument, so the two match.
    CopyText(d.subfolder, subfolder ? subfolder : "");
    d.received = 0;
    d.speed = 0;
    d.statusTextSet = 0;
    d.lastChargeTime = 0;
    d.unitsCharged = 0;
    d.state = DS_CONNECTING;
    ++records.downloadCount;
    NoteUserListsChanged();
    return static_cast<int>(i);
  }
  return -1;
}

int RemoveDownloadRecord(u32 index) {
  DownloadRecord* d = LiveDownload(index);
  if (!d) return 0;
  // A connection never outlives its record: one still open (an uploader that holds
  // back its close acknowledgement) is closed while the record is still this one.
  u16 slot = DownloadSlotOf(index);
  // The slot may carry something else by now, so it is closed only when it still names this
  // record.
  if (slot != NO_DOWNLOAD_SLOT && SlotOwnsDownload(slot, index)) {
    CloseOutboundConnection(slot);
    // The close starts the uploader's next file, whose folder question lets ticks run
    // on to the exit: the tables are released then.
    if (IsExiting()) return 0;
  }
  records.downloadSlots[index] = 0;
  // The close can lead to this record being freed on the way. Going on would lower the count a
  // second time for one record.
  if (d->state == DS_FREE) return 0;
  d->state = DS_FREE;
  --records.downloadCount;
  RemoveDownloadRow(index);
  NoteUserListsChanged();
  return 1;
}

int SetDownloadState(u32 index, u16 state) {
  DownloadRecord* d = LiveDownload(index);
  // Setting DS_FREE here would leave downloadCount one too high and the row in place.
  if (!d || state == DS_FREE) return 0;  // freeing goes through RemoveDownloadRecord
  d->state = state;
  NoteUserListsChanged();
  return SetDownloadRowIcon(index, state);
}

// The speed rule of both tables: the average since the transfer began, in 64 bits.
template <typename R>
static i64 UpdateSpeed(R& r, u64 done) {
  u32 now = NowMs();
  // The unsigned difference holds when the 32-bit count wraps: last 4294967000 and now 500 give
  // 796, which is under a second.
  if (now - r.lastSpeedTime < 1000) return 0;
  u32 seconds = (now - r.startTime) / 1000;
  // startBytes is left out, so a resumed transfer is not credited with old bytes. Starting at
  // 1,000,000 and standing at 6,000,000 after 5.5 s, it counts 5 whole seconds and gets 1,000,000
  // per second; a file of 21,000,000 then has 15 s left.
  if (r.startBytes > done || seconds == 0) {
    r.speed = 0;
  } else {
    u64 speed = (done - r.startBytes) / seconds;
    r.speed = speed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(speed);
  }
  r.lastSpeedTime = now;
  // Speed 0 means the time left is unknown, and it must not reach the division below.
  if (r.speed == 0) return -1;
  u64 remaining = (r.fileSize - done) / r.speed;
  return remaining < 0xFFFFFFFFull ? static_cast<i64>(remaining) : -1;
}

i64 UpdateDownloadSpeed(u32 index) {
  DownloadRecord* d = LiveDownload(index);
  return d ? UpdateSpeed(*d, d->received) : 0;
}

void RefreshStalledTransferRows() {
  const u32 now = NowMs();
  // A transfer's figures reach its row with its data; one whose data stopped coming
  // for a second gets them here, so the row keeps up with the bar beside it.
  ForEachInUse(records.downloads, MAX_DOWNLOADS, records.downloadCount, [&](u32 i, const DownloadRecord& d) {
    // Arriving data moves lastSpeedTime on as well when it updates the speed, so only transfers
    // that have gone quiet pass this test.
    if (d.state != DS_TRANSFERRING || now - d.lastSpeedTime < 1000) return false;
    i64 remaining = UpdateDownloadSpeed(i);
    // An unknown time, -1, reaches the row as 0xFFFFFFFF; 0 means the speed was not refreshed or
    // no whole second is left.
    if (remaining != 0) UpdateDownloadRowProgress(i, static_cast<u32>(remaining));
    return false;
  });
  ForEachInUse(records.uploads, MAX_UPLOADS, records.uploadCount, [&](u32 i, const UploadRecord& u) {
    if (u.state != US_TRANSFERRING || now - u.lastSpeedTime < 1000) return false;
    i64 remaining = UpdateUploadSpeed(i);
    if (remaining != 0) UpdateUploadRowProgress(i, static_cast<u32>(remaining));
    return false;
  });
}

void ShowStoppedDownloadRow(u32 index) {
  DownloadRecord* d = LiveDownload(index);
  if (!d) return;
  // Cleared before the row call, which gets just the index and the time left. The record's state
  // stays as it was.
  d->speed = 0;
  UpdateDownloadRowProgress(index, 0);
}

void ShowStoppedUploadRow(u32 index) {
  UploadRecord* u = LiveUpload(index);
  if (!u) return;
  u->speed = 0;
  UpdateUploadRowProgress(index, 0);
}

// Any record in use matches, a stopped or complete one included.
int FindDownloadRecord(const char* fileName, const char* subfolder) {
  int found = -1;
  ForEachInUse(records.downloads, MAX_DOWNLOADS, records.downloadCount, [&](u32 i, const DownloadRecord& d) {
    // As the file system compares names: letter case does not make another file.
    if (!SameFileName(d.fileName, fileName)) return false;
    if (!SameFileName(d.subfolder, subfolder ? subfolder : "")) return false;
    found = static_cast<int>(i);
    return true;
  });
  return found;
}

// The record itself is left out. With 5 transferring and 7 waiting for the same uploader, asking
// about 7 gives 1 and asking about 5 gives 0.
int IsUploaderBusy(u32 index) {
  const DownloadRecord* self = LiveDownload(index);
  if (!self) return 0;
  int busy = 0;
  ForEachInUse(records.downloads, MAX_DOWNLOADS, records.downloadCount, [&](u32 i, const DownloadRecord& d) {
    if (i == index || !SameId(d.uploaderId, self->uploaderId)) return false;
    if (d.state != DS_CONNECTING && d.state != DS_TRANSFERRING) return false;
    busy = 1;
    return true;
  });
  return busy;
}

// The lowest index wins, not the oldest request: a newer record placed in a freed low entry comes
// first.
int FindWaitingDownload(const char* uploaderId) {
  int found = -1;
  ForEachInUse(records.downloads, MAX_DOWNLOADS, records.downloadCount, [&](u32 i, const DownloadRecord& d) {
    if (d.state != DS_WAITING || !SameId(d.uploaderId, uploaderId)) return false;
    found = static_cast<int>(i);
    return true;
  });
  return found;
}

void PurgeOneCompletedDownload() {
  int first = -1;
  ForEachInUse(records.downloads, MAX_DOWNLOADS, records.downloadCount, [&](u32 i, const DownloadRecord& d) {
    if (d.state != DS_COMPLETE) return false;
    first = static_cast<int>(i);
    return true;
  });
  // Removed only after the scan has ended, since removal changes the table and its count.
  if (first >= 0) RemoveDownloadRecord(static_cast<u32>(first));
}

void PurgeCompletedDownloads() {
  if (!records.downloads) return;
  // The count and the exit flag are read again on each turn because a removal can change both.
  // Entries do not shift, so the index simply goes on.
  for (u32 i = 0; i < MAX_DOWNLOADS && records.downloadCount > 0 && !IsExiting(); ++i)
    if (records.downloads[i].state == DS_COMPLETE) RemoveDownloadRecord(i);
}

void BindDownloadSlot(u32 index, u32 slot) {
  // Slot 0 is stored as 1, leaving 0 for no slot. The bound keeps the sum within 16 bits: 0xFFFE
  // becomes 0xFFFF.
  if (index < MAX_DOWNLOADS && slot < NO_DOWNLOAD_SLOT) records.downloadSlots[index] = static_cast<u16>(slot + 1);
}

// A record moved from slot 4 to slot 7 holds 8, so a late call for slot 4, which looks for 5,
// leaves the new tie alone.
void UnbindDownloadSlot(u32 index, u32 slot) {
  if (index < MAX_DOWNLOADS && records.downloadSlots[index] == slot + 1) records.downloadSlots[index] = 0;
}

u16 DownloadSlotOf(u32 index) {
  if (index >= MAX_DOWNLOADS || records.downloadSlots[index] == 0) return NO_DOWNLOAD_SLOT;
  return static_cast<u16>(records.downloadSlots[index] - 1);
}

int SlotOwnsDownload(u32 slot, u32 index) {
  if (!LiveDownload(index) || DownloadSlotOf(index) != slot) return 0;
  // The mode is tested too, because a browse connection's index names a result slot and could have
  // the same number.
  return GetOutboundMode(slot) == MODE_DOWNLOAD && GetOutboundIndex(slot) == index ? 1 : 0;
}

int AddUploadRecord(u32 item, const char* requesterId) {
  if (!records.uploads || records.uploadCount >= MAX_UPLOADS) return -1;
  if (!shareIndex.files || item >= shareIndex.fileCount) return -1;
  for (u32 i = 0; i < MAX_UPLOADS; ++i) {
    UploadRecord& u = records.uploads[i];
    if (u.state != US_FREE) continue;
    std::memset(u.downloaderId, 0, USER_ID_SIZE);
    CopyText(u.downloaderId, requesterId);
    // Name and size are copied so that FindUploadRecord can still recognise the file when its
    // share item number has changed.
    const ShareFileRecord& f = shareIndex.files[item];
    CopyText(u.fileName, f.fileName);
    u.fileSize = f.fileSize;
    u.sent = 0;
    u.speed = 0;
    u.itemIndex = static_cast<u16>(item);
    u.stopState = STOP_NONE;
    u.nonPaying = 0;
    u.inboundSlot = NONE_INDEX;
    u.state = US_CONNECTING;
    ++records.uploadCount;
    return static_cast<int>(i);
  }
  return -1;
}

int ReuseUploadRecord(u32 index, u32 item) {
  UploadRecord* u = LiveUpload(index);
  if (!u) return 0;
  // The same file may have another item number in the share index now; the stored name and size
  // still hold.
  u->itemIndex = static_cast<u16>(item);
  u->stopState = STOP_NONE;
  u->nonPaying = 0;
  SetUploadState(index, US_CONNECTING);
  return 1;
}

int RemoveUploadRecord(u32 index) {
  UploadRecord* u = LiveUpload(index);
  if (!u) return 0;
  // Closed while the record is still in use and still names its connection.
  CloseUploadConnection(index);
  u->inboundSlot = NONE_INDEX;
  u->state = US_FREE;
  --records.uploadCount;
  RemoveUploadRow(index);
  return 1;
}

int SetUploadState(u32 index, u16 state) {
  UploadRecord* u = LiveUpload(index);
  if (!u || state == US_FREE) return 0;  // freeing goes through RemoveUploadRecord
  u->state = state;
  return SetUploadRowIcon(index, state);
}

i64 UpdateUploadSpeed(u32 index) {
  UploadRecord* u = LiveUpload(index);
  return u ? UpdateSpeed(*u, u->sent) : 0;
}

int FindUploadRecord(const char* requesterId, u32 item, int* out) {
  *out = -1;
  int busy = 0;
  // This pass goes through the whole table first. If record 2 is a reusable match and record 6 is
  // transferring to the same requester, the answer must be 0, not record 2.
  ForEachInUse(records.uploads, MAX_UPLOADS, records.uploadCount, [&](u32, const UploadRecord& u) {
    if (!SameId(u.downloaderId, requesterId)) return false;
    if (u.state != US_CONNECTING && u.state != US_TRANSFERRING) return false;
    busy = 1;
    return true;
  });
  if (busy) return 0;
  // An unknown item also gives 1 with no record; AddUploadRecord then refuses it with -1.
  if (!shareIndex.files || item >= shareIndex.fileCount) return 1;
  const ShareFileRecord& f = shareIndex.files[item];
  ForEachInUse(records.uploads, MAX_UPLOADS, records.uploadCount, [&](u32 i, const UploadRecord& u) {
    if (!SameId(u.downloaderId, requesterId)) return false;
    // A file whose size has changed gets a new record. Running uploads were ruled out above, so a
    // match here is free to be reused.
    if (std::strcmp(u.fileName, f.fileName) != 0 || u.fileSize != f.fileSize) return false;
    *out = static_cast<int>(i);
    return true;
  });
  return 1;
}

// A disconnected upload counts as finished. So would a free entry, which callers have to rule out
// themselves.
static bool IsUploadFinished(const UploadRecord& u) {
  return u.state != US_CONNECTING && u.state != US_TRANSFERRING;
}

void PurgeOneFinishedUpload() {
  int first = -1;
  ForEachInUse(records.uploads, MAX_UPLOADS, records.uploadCount, [&](u32 i, const UploadRecord& u) {
    if (!IsUploadFinished(u)) return false;
    first = static_cast<int>(i);
    return true;
  });
  if (first >= 0) RemoveUploadRecord(static_cast<u32>(first));
}

void PurgeFinishedUploads() {
  if (!records.uploads) return;
  for (u32 i = 0; i < MAX_UPLOADS && records.uploadCount > 0; ++i)
    if (records.uploads[i].state != US_FREE && IsUploadFinished(records.uploads[i])) RemoveUploadRecord(i);
}
