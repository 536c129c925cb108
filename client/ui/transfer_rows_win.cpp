// The download and upload list rows kept in step with their records: status text,
// state icon, progress figures, the finished row, removal, the upload row at its
// start and the rebuild of the download list after the saved records are loaded.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "client/engine/helpers.h"
#include "client/engine/records.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/ui/controls.h"
#include "client/ui/list_fill.h"
#include "client/ui/transfer_rows.h"

namespace {

// Keeps the rows of two list view controls matched to the transfer records by sending them window
// messages. A row's number changes as others are inserted or deleted, so each update first finds
// the row by the record index stored in it. When the row is missing, the update does nothing.
// Progress figures come from the record tables through lookups that give null for an absent table
// or an index out of range. The rebuild empties the download list and inserts one row per record
// in use, grouped by uploader.
const int COL_ID = 0, COL_NAME = 1, COL_SIZE = 2, COL_BYTES = 3, COL_SPEED = 4, COL_PERCENT = 5, COL_REMAINING = 6,
          COL_STATUS = 7, COL_SUBFOLDER = 8;
// Room for an id cell read back from the list, terminator included; a longer text arrives cut to
// 31 characters.
const int ID_TEXT_ROOM = 32;

// The message takes the row from wParam and only the column and text from the structure, so no
// mask is set. The control does not write through the pointer here, which allows the const_cast.
void SetCell(HWND list, int row, int column, const char* text) {
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Returns the row the control really used, or -1 on failure; callers fill the other cells through
// that result and not through the requested position. The index put in lParam is the key that
// FindTransferRow searches for.
int InsertRow(HWND list, int position, const char* id, int image, u32 index) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = position;
  item.pszText = const_cast<char*>(id);
  item.iImage = image;
  item.lParam = static_cast<LPARAM>(index);
  return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// States 1 and 6 (connecting, waiting) draw image 1; 4 and 5 (transferring,
// complete) image 2; any other image 0. Both record kinds share the numbers.
int ImageForState(u32 state) {
  switch (state) {
    case DS_CONNECTING:
    case DS_WAITING: return 1;
    case DS_TRANSFERRING:
    case DS_COMPLETE: return 2;
    default: return 0;
  }
}

// Gives -1 when the record has no row, otherwise the control's answer: nonzero for success, 0 for
// failure.
int SetRowIcon(HWND list, u32 index, u32 state) {
  int row = FindTransferRow(list, index);
  if (row < 0) return -1;
  LVITEMA item = {};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = ImageForState(state);
  return static_cast<int>(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// Rows below the deleted one move up by one, so a row number found earlier must not be used after
// this.
void RemoveRow(HWND list, u32 index) {
  int row = FindTransferRow(list, index);
  if (row >= 0) SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

void SetRowStatus(HWND list, u32 index, const char* text) {
  int row = FindTransferRow(list, index);
  if (row >= 0) SetCell(list, row, COL_STATUS, text ? text : "");
}

void SetBytesCell(HWND list, int row, u64 bytes) {
  char text[THOUSANDS_TEXT_SIZE];
  FormatThousands(text, bytes);
  SetCell(list, row, COL_BYTES, text);
}

// Columns 3 to 6: bytes so far, speed in KB/s with a fraction of (rest * 10 / 102)
// (1020..1023 bytes give "100"), the percentage, and the remaining time.
void SetProgressCells(HWND list, int row, u64 bytes, u64 fileSize, u32 speed, u32 seconds) {
  SetBytesCell(list, row, bytes);
  char text[48];
  // 1536 gives "1.50k": 1536 >> 10 is 1, and the rest of 512 * 10 / 102 is 50.
  std::snprintf(text, sizeof text, "%u.%02uk", speed >> 10, (speed % 1024) * 10 / 102);
  SetCell(list, row, COL_SPEED, text);
  // A size of zero shows 0% instead of dividing by zero. The product is taken in 64 bits, so files
  // over 4 GB do not wrap.
  u64 percent = fileSize ? bytes * 100 / fileSize : 0;
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(static_cast<u32>(percent)));
  SetCell(list, row, COL_PERCENT, text);
  // 3725 seconds give "1:02'05".
  std::snprintf(text, sizeof text, "%u:%02u'%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  SetCell(list, row, COL_REMAINING, text);
}

// Writes 100% outright, so an empty file also ends at 100% where the running calculation would
// give 0%. Speed and status keep their last text.
void SetDoneCells(HWND list, int row, u64 bytes) {
  SetBytesCell(list, row, bytes);
  SetCell(list, row, COL_PERCENT, "100%");
  SetCell(list, row, COL_REMAINING, "0:00'00");
}

// Checks the table and the range but not the state, so a free record is returned too.
DownloadRecord* Download(u32 index) { return records.downloads && index < MAX_DOWNLOADS ? &records.downloads[index] : nullptr; }
UploadRecord* Upload(u32 index) { return records.uploads && index < MAX_UPLOADS ? &records.uploads[index] : nullptr; }

}  // namespace

int FindTransferRow(HWND list, u32 index) {
  if (!list) return -1;
  LVFINDINFOA find = {};
  find.flags = LVFI_PARAM;
  find.lParam = static_cast<LPARAM>(index);
  // A start of -1 makes the search begin at the first row; the result is -1 when no row carries
  // the index.
  return static_cast<int>(SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// With id cells a, b, b, c, the position for b is 3, the first row after its run, and for d it is
// 4, the end. A null list gives 0.
int GroupedDownloadRowPosition(const char* uploaderId) {
  HWND list = downloadListView;
  int count = list ? static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
  bool inRun = false;
  for (int row = 0; row < count; ++row) {
    char text[ID_TEXT_ROOM] = {};
    LVITEMA item = {};
    item.iSubItem = COL_ID;
    item.pszText = text;
    item.cchTextMax = ID_TEXT_ROOM;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    bool same = std::strcmp(text, uploaderId) == 0;
    if (same) inRun = true;
    else if (inRun) return row;
  }
  return count;
}

int SetDownloadRowIcon(u32 index, u32 state) { return SetRowIcon(downloadListView, index, state); }
int SetUploadRowIcon(u32 index, u32 state) { return SetRowIcon(uploadListView, index, state); }
void RemoveDownloadRow(u32 index) { RemoveRow(downloadListView, index); }
void RemoveUploadRow(u32 index) { RemoveRow(uploadListView, index); }
void SetDownloadRowStatus(u32 index, const char* text) { SetRowStatus(downloadListView, index, text); }
void SetUploadRowStatus(u32 index, const char* text) { SetRowStatus(uploadListView, index, text); }

void UpdateDownloadRowProgress(u32 index, u32 remainingSeconds) {
  DownloadRecord* d = Download(index);
  int row = FindTransferRow(downloadListView, index);
  if (!d || row < 0) return;
  SetProgressCells(downloadListView, row, d->received, d->fileSize, d->speed, remainingSeconds);
}

void UpdateUploadRowProgress(u32 index, u32 remainingSeconds) {
  UploadRecord* u = Upload(index);
  int row = FindTransferRow(uploadListView, index);
  if (!u || row < 0) return;
  SetProgressCells(uploadListView, row, u->sent, u->fileSize, u->speed, remainingSeconds);
}

void SetDownloadRowDone(u32 index) {
  DownloadRecord* d = Download(index);
  int row = FindTransferRow(downloadListView, index);
  if (d && row >= 0) SetDoneCells(downloadListView, row, d->received);
}

void SetUploadRowDone(u32 index) {
  UploadRecord* u = Upload(index);
  int row = FindTransferRow(uploadListView, index);
  if (u && row >= 0) SetDoneCells(uploadListView, row, u->sent);
}

void AddUploadRow(u32 index, const char* downloaderId, const char* fileName, const char* sizeText) {
  HWND list = uploadListView;
  if (!list) return;
  int end = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  ListRowHold hold(list, end);  // uploads start one by one: drawn once per tick
  int row = InsertRow(list, end, downloaderId ? downloaderId : "", 1, index);
  // Without a row there is nothing to fill in, and -1 must not reach the cell calls.
  if (row < 0) return;
  SetCell(list, row, COL_NAME, fileName ? fileName : "");
  SetCell(list, row, COL_SIZE, sizeText ? sizeText : "");
  SetCell(list, row, COL_BYTES, "0");
  SetCell(list, row, COL_SPEED, "0.00k");
  SetCell(list, row, COL_PERCENT, "0%");
  SetCell(list, row, COL_REMAINING, "0:00'00");
  // The text says "connecting", in step with image 1 given at insertion.
  SetCell(list, row, COL_STATUS, "연결중");
}

// A total of 0 puts the bar back to 0. Otherwise 3 of 8 gives 37, and a done count at or past the
// total gives 100. The product is widened to 64 bits so that it cannot overflow.
void SetSearchProgress(i32 done, i32 total) {
  int position = 0;
  if (total != 0) {
    if (total == 100) UpdateResultCountLabel();
    position = done >= total ? 100 : static_cast<int>(static_cast<i64>(done) * 100 / total);
  }
  if (searchProgress) SendMessageA(searchProgress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void RebuildDownloadList() {
  HWND list = downloadListView;
  if (!list) return;
  // Cleared before the table check, so a missing table leaves an empty list and not stale rows.
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  if (!records.downloads) return;
  ListDrawingHold hold(list, records.downloadCount);
  u32 seen = 0;
  // Stops once downloadCount used records are seen, sparing the rest of the table. The count must
  // match the records that are not free: if it were too low, the later ones would get no row.
  for (u32 i = 0; i < MAX_DOWNLOADS && seen < records.downloadCount; ++i) {
    const DownloadRecord& d = records.downloads[i];
    if (d.state == DS_FREE) continue;
    ++seen;
    UserId id;
    CopyText(id, d.uploaderId);
    // The position is worked out against rows already inserted. Records 0, 1, 2 from uploaders a,
    // b, a end up in the order 0, 2, 1.
    int row = InsertRow(list, GroupedDownloadRowPosition(id), id, 0, i);
    if (row < 0) continue;
    // The words are masked in a copy, so the record keeps its real file name.
    char name[sizeof d.fileName];
    CopyText(name, d.fileName);
    MaskForbiddenWords(name);
    MaskBlockedWords(name);
    SetCell(list, row, COL_NAME, name);
    char text[THOUSANDS_TEXT_SIZE];
    FormatThousands(text, d.fileSize);
    SetCell(list, row, COL_SIZE, text);
    SetBytesCell(list, row, d.received);
    SetCell(list, row, COL_SPEED, "0.00k");
    SetCell(list, row, COL_PERCENT, "0%");
    SetCell(list, row, COL_REMAINING, "0:00'00");
    // The text says "disconnected": loaded records start with no transfer running, hence also
    // image 0 and zero speed.
    SetCell(list, row, COL_STATUS, "접속끊김");
    char subfolder[sizeof d.subfolder];
    CopyText(subfolder, d.subfolder);
    SetCell(list, row, COL_SUBFOLDER, subfolder);
  }
}
