// Notifications of the page lists and trees: column sorting, the category filter
// of the server list, the folder listing of a browse tab, and custom draw.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "client/engine/browse_views.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/server_list.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/ui/controls.h"
#include "client/ui/list_fill.h"
#include "client/ui/list_views.h"
#include "client/ui/main_layout.h"
#include "client/ui/result_tabs.h"
#include "client/ui/transfer_rows.h"
#include "client/ui/ui_handlers.h"

namespace {

// Answers the notifications that the page lists and trees send to their parent. OnPageNotify finds
// the sender by its window handle and passes the event on to sorting, category filtering, folder
// listing, drawing or the tree menu. The rows carry an index into the engine's tables as their
// item data, and both the comparisons and the drawing look the record up through it. An index
// outside its table is therefore checked for before use. The sort directions are shared flags that
// a header click flips before the sort runs.
const COLORREF FILTERED_TEXT = RGB(0, 128, 255);
const COLORREF QUEUED_TEXT = RGB(0, 0, 255);
const COLORREF PLAIN_TEXT = RGB(0, 0, 0);
const COLORREF BAR_FILL = RGB(156, 154, 0);
const int PERCENT_COLUMN = 5;

// Compares bytes as unsigned, so bytes from 0x80 up, as in Korean text, sort after ASCII instead
// of before it. A text that is the beginning of the other comes first: for "ab" and "abc" the
// terminator 0 meets 'c', which gives -1. Neither pointer may be null.
int CompareText(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
    if (!*x) return 0;
  }
}

// Only the sign of the result matters to the sort. Comparing instead of subtracting keeps 64-bit
// differences from being cut to an int.
int CompareNumber(u64 a, u64 b) { return a > b ? 10 : a < b ? -10 : 0; }

int Directed(int result, u32 ascending) { return ascending ? result : -result; }

// Which slot's list or tree sent a notification; NONE_INDEX when none in use.
u32 SlotOf(HWND* table, HWND sender) {
  // Window entries may be null, so a null sender must not be allowed to match one.
  if (!sender) return NONE_INDEX;
  for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i)
    if (resultSlots[i].tabNumber != NONE_INDEX && table[i] == sender) return i;
  return NONE_INDEX;
}

// Where the list's header ends, in the list's client coordinates: a cell above it
// lies under the header. 0 when the header is hidden.
LONG HeaderBottom(HWND list) {
  // The header is a child window of the list, and its rectangle comes in screen coordinates, hence
  // the conversion below.
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  RECT r = {};
  if (!header || !IsWindowVisible(header) || !GetWindowRect(header, &r)) return 0;
  POINT bottom = {r.left, r.bottom};
  ScreenToClient(list, &bottom);
  return bottom.y;
}

// LVM_SORTITEMS gives the comparison the item data of two rows, not their positions, and passes
// the column through as the third argument.
void SortList(HWND list, PFNLVCOMPARE compare, int column) {
  SendMessageA(list, LVM_SORTITEMS, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(compare));
}

// The row's colour of a search or browse list by its record's mark.
LRESULT ColorResultRow(u32 slot, NMLVCUSTOMDRAW* draw, bool browse) {
  const ResultSlot& s = resultSlots[slot];
  if (!s.records) return CDRF_DODEFAULT;
  switch (draw->nmcd.dwDrawStage) {
    // The list sends the per-row stage only if this first stage asks for it.
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      u32 data = static_cast<u32>(draw->nmcd.lItemlParam);
      COLORREF colour = PLAIN_TEXT;
      // In a browse list, item data from FOLDER_ROW_TAG up stands for a folder and must not be
      // used as a record index; such rows stay plain.
      if (!(browse && data >= FOLDER_ROW_TAG) && data < s.recordCount) {
        u8 mark = s.records[data].mark;
        if (mark == MARK_FILTERED) colour = FILTERED_TEXT;
        else if (mark == MARK_QUEUED) colour = QUEUED_TEXT;
      }
      draw->clrText = colour;
      // CDRF_NEWFONT tells the list to take up the changed draw attributes, here the text colour.
      return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
  }
}

// The percentage bar of a transfer row in column 5, over what the list painted.
LRESULT DrawProgressCell(HWND list, u64 done, u64 size, int row) {
  RECT cell = {};
  // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: the column from top and the
  // wanted part from left.
  cell.top = PERCENT_COLUMN;
  cell.left = LVIR_LABEL;
  if (!SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell)))
    return CDRF_DODEFAULT;
  // A row scrolled partly under the header would otherwise have its bar painted over the header. A
  // cell narrower than 2 pixels would give the bar a negative width.
  if (cell.top < HeaderBottom(list) || cell.right - cell.left < 2) return CDRF_DODEFAULT;
  HDC dc = GetDC(list);
  if (!dc) return CDRF_DODEFAULT;
  HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(engineGlobals.font12));
  SetBkMode(dc, TRANSPARENT);
  // Multiplying first keeps the integer division from giving 0 for every unfinished transfer: 750
  // of 1000 bytes is 75000 / 1000 = 75. A size of 0 shows 0% instead of dividing by zero.
  int percent = size ? static_cast<int>(done * 100 / size) : 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", percent);
  Rectangle(dc, cell.left, cell.top + 1, cell.right, cell.bottom - 1);
  // The 2 pixels taken off are the frame's left and right edges. A cell 102 wide at 75% gives (102
  // - 2) * 75 / 100 = 75 pixels of bar.
  int width = (cell.right - cell.left - 2) * percent / 100;
  RECT bar = {cell.left + 1, cell.top + 2, cell.left + 1 + width, cell.bottom - 2};
  HBRUSH fill = CreateSolidBrush(BAR_FILL);
  FillRect(dc, &bar, fill);
  DeleteObject(fill);
  RECT textRect = {cell.left + 1, cell.top + 3, cell.right - 1, cell.bottom - 3};
  DrawTextA(dc, text, -1, &textRect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  // Inverting the filled part after the text is drawn turns black digits white where the bar
  // covers them and leaves them black elsewhere. The fill is inverted too, so RGB(156, 154, 0)
  // appears as RGB(99, 101, 255), a blue.
  HRGN region = CreateRectRgnIndirect(&bar);
  InvertRgn(dc, region);
  DeleteObject(region);
  // The font belongs to engineGlobals, so it is only taken out of the device context here, not
  // deleted.
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(list, dc);
  return CDRF_DODEFAULT;
}

// The stages of a transfer list's drawing; `figures` gives a record's done and
// total bytes, false when the index names no record.
template <typename Figures>
LRESULT DrawTransferStage(NMLVCUSTOMDRAW* draw, HWND list, Figures figures) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    // The bar has to wait until the list has painted the row, or the row's own painting would
    // cover it.
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT: {
      u32 index = static_cast<u32>(draw->nmcd.lItemlParam);
      u64 done = 0, size = 0;
      // The item data names the record, but the cell's rectangle is asked for by row, so the row
      // has to be found first.
      int row = FindTransferRow(list, index);
      if (row < 0 || !figures(index, &done, &size)) return CDRF_NOTIFYPOSTPAINT;
      return DrawProgressCell(list, done, size, row);
    }
    default: return CDRF_DODEFAULT;
  }
}

}  // namespace

int CALLBACK CompareServerRows(LPARAM row1, LPARAM row2, LPARAM column) {
  u32 a = static_cast<u32>(row1), b = static_cast<u32>(row2);
  // Rows whose index no longer fits the table compare as equal instead of being read.
  if (!serverList.rows || a >= serverList.rowCount || b >= serverList.rowCount) return 0;
  const ServerRow& x = serverList.rows[a];
  const ServerRow& y = serverList.rows[b];
  int result = 0;
  switch (column) {
    case 0: result = CompareText(x.ownerId, y.ownerId); break;
    case 1: result = CompareText(x.title, y.title); break;
    case 2: result = CompareNumber(x.fileCount, y.fileCount); break;
    // Sizes and file counts are compared as numbers, not by the text in the cell, so 9 comes
    // before 10.
    case 3: result = CompareNumber(x.totalSizeGb, y.totalSizeGb); break;
    case 4: result = CompareText(x.openTime, y.openTime); break;
    default: break;
  }
  return Directed(result, serverSortAscending);
}

int CALLBACK CompareFriendRows(LPARAM entry1, LPARAM entry2, LPARAM) {
  u32 a = static_cast<u32>(entry1), b = static_cast<u32>(entry2);
  // Entries that are empty or out of range compare as equal. The column is ignored, since the name
  // is the only key.
  if (!friendList || a >= MAX_FRIENDS || b >= MAX_FRIENDS || !friendList[a][0] || !friendList[b][0]) return 0;
  return Directed(CompareText(friendList[a], friendList[b]), friendSortAscending);
}

int CALLBACK CompareSearchRows(LPARAM record1, LPARAM record2, LPARAM column) {
  // The sort parameter already holds the column, so the slot has to come from
  // GetCurrentFilledSlot. The sorted list must therefore be the one of that slot.
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return 0;
  const ResultSlot& s = resultSlots[slot];
  u32 a = static_cast<u32>(record1), b = static_cast<u32>(record2);
  if (a >= s.recordCount || b >= s.recordCount) return 0;
  const ResultRecord& x = s.records[a];
  const ResultRecord& y = s.records[b];
  int result = 0;
  switch (column) {
    case 0: result = CompareText(x.ownerId, y.ownerId); break;
    case 1: result = CompareText(x.fileName, y.fileName); break;
    case 2: result = CompareText(x.ext, y.ext); break;
    case 3: result = CompareNumber(x.fileSize, y.fileSize); break;
    case 4: result = CompareNumber(x.folderOrPing, y.folderOrPing); break;
    default: break;
  }
  return Directed(result, resultSortAscending);
}

int CALLBACK CompareBrowseRows(LPARAM data1, LPARAM data2, LPARAM column) {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return 0;
  const ResultSlot& s = resultSlots[slot];
  u32 a = static_cast<u32>(data1), b = static_cast<u32>(data2);
  bool folderA = a >= FOLDER_ROW_TAG, folderB = b >= FOLDER_ROW_TAG;
  // Folder rows come first whatever the direction, so the order is strict and the
  // folders stay on top with any sort.
  if (folderA != folderB) return folderA ? -1 : 1;
  int result = 0;
  if (folderA && folderB) {
    // Taking off the tag leaves the index into folderRecords: FOLDER_ROW_TAG + 3 is folder 3.
    // Folders differ only in column 0; under the other columns they compare as equal.
    a -= FOLDER_ROW_TAG;
    b -= FOLDER_ROW_TAG;
    if (column == 0 && s.folderRecords && a < s.folderRecordCount && b < s.folderRecordCount)
      result = CompareText(s.folderRecords[a].name, s.folderRecords[b].name);
  } else if (!folderA && !folderB && a < s.recordCount && b < s.recordCount) {
    const ResultRecord& x = s.records[a];
    const ResultRecord& y = s.records[b];
    switch (column) {
      case 0: result = CompareText(x.fileName, y.fileName); break;
      case 1: result = CompareText(x.ext, y.ext); break;
      case 2: result = CompareNumber(x.fileSize, y.fileSize); break;
      default: break;
    }
  }
  // The direction applies only within the folders or within the files, because a mixed pair has
  // already returned above.
  return Directed(result, resultSortAscending);
}

LRESULT DrawDownloadProgressCell(NMLVCUSTOMDRAW* draw) {
  // The lambda checks the index before it reads the record, so a row without a valid record gets
  // no bar.
  return DrawTransferStage(draw, downloadListView, [](u32 index, u64* done, u64* size) {
    if (!records.downloads || index >= MAX_DOWNLOADS) return false;
    *done = records.downloads[index].received;
    *size = records.downloads[index].fileSize;
    return true;
  });
}

LRESULT DrawUploadProgressCell(NMLVCUSTOMDRAW* draw) {
  return DrawTransferStage(draw, uploadListView, [](u32 index, u64* done, u64* size) {
    if (!records.uploads || index >= MAX_UPLOADS) return false;
    *done = records.uploads[index].sent;
    *size = records.uploads[index].fileSize;
    return true;
  });
}

LRESULT ColorServerListRow(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      u32 row = static_cast<u32>(draw->nmcd.lItemlParam);
      // FilterServerListByCategory clears the mark of the rows it lists, so these are drawn plain
      // afterwards.
      bool marked = serverList.rows && row < serverList.rowCount && serverList.rows[row].filterMark == 1;
      draw->clrText = marked ? FILTERED_TEXT : PLAIN_TEXT;
      return CDRF_NEWFONT;
    }
    default: return CDRF_DODEFAULT;
  }
}

void ListBrowseFolder(u32 slot, u32 folder) {
  if (slot >= RESULT_SLOT_COUNT) return;
  // Only the low 16 bits of the folder number are passed on. The labels are refreshed after the
  // list has been refilled.
  FillBrowseFileListFor(slot, static_cast<u16>(folder));
  UpdateResultCountLabel();
  UpdateSelectionSizeLabel();
}

void FilterServerListByCategory(int row) {
  if (row < 0) return;
  ClearServerListView();
  u32 rows = 0;
  for (u32 i = 0; serverList.rows && i < serverList.rowCount; ++i)
    if (row == 0 || serverList.rows[i].category == static_cast<u32>(row - 1)) ++rows;
  ListDrawingHold hold(serverListView, rows);
  for (u32 i = 0; serverList.rows && i < serverList.rowCount; ++i) {
    ServerRow& r = serverList.rows[i];
    if (row != 0 && r.category != static_cast<u32>(row - 1)) continue;
    r.filterMark = 0;
    char title[sizeof r.title + 1], fileCount[8], size[THOUSANDS_TEXT_SIZE + 1];
    CopyText(title, sizeof title, r.title);
    MaskForbiddenWords(title);
    MaskBlockedWords(title);
    std::snprintf(fileCount, sizeof fileCount, "%u", r.fileCount);
    FormatSizeGb(size, sizeof size, r.totalSizeGb);
    AddServerListViewRow(i, r.ownerId, r.flag == 0 ? 1 : 0, title, fileCount, size, r.openTime);
  }
  SortServerListByOpenTime();
}

// The server list view's rows, as the engine and the category filter make them.
void ClearServerListView() {
  if (serverListView) SendMessageA(serverListView, LVM_DELETEALLITEMS, 0, 0);
}

void AddServerListViewRow(u32 rowIndex, const char* ownerId, int image, const char* title, const char* fileCount,
                          const char* sizeText, const char* openTime) {
  if (!serverListView) return;
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = static_cast<int>(SendMessageA(serverListView, LVM_GETITEMCOUNT, 0, 0));
  ListRowHold hold(serverListView, item.iItem);
  item.pszText = const_cast<char*>(ownerId);
  item.iImage = image;
  item.lParam = static_cast<LPARAM>(rowIndex);
  int at = static_cast<int>(SendMessageA(serverListView, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) return;
  const char* cells[] = {title, fileCount, sizeText, openTime};
  for (int c = 0; c < 4; ++c) {
    LVITEMA cell = {};
    cell.iSubItem = c + 1;
    cell.pszText = const_cast<char*>(cells[c]);
    SendMessageA(serverListView, LVM_SETITEMTEXTA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
  }
}

void SortServerListByOpenTime() {
  // Sets the direction outright instead of flipping it, so each refill starts ascending. The next
  // header click flips it and sorts descending, whichever column is clicked.
  serverSortAscending = 1;
  if (serverListView) SortList(serverListView, CompareServerRows, 4);
}

// The result matters for NM_CUSTOMDRAW, where it tells the list which drawing stages to report
// next, so the window procedure has to pass it back.
LRESULT OnPageNotify(NMHDR* header) {
  if (!header || !header->hwndFrom) return 0;
  HWND from = header->hwndFrom;
  switch (header->code) {
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW: {
      u32 slot = SlotOf(folderTrees, from);
      // The item record lies at the same place in both forms.
      if (slot != NONE_INDEX)
        ListBrowseFolder(slot, static_cast<u32>(reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.lParam));
      return 0;
    }
    case LVN_COLUMNCLICK: {
      int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
      if (from == serverListView) {
        serverSortAscending = !serverSortAscending;
        SortList(from, CompareServerRows, column);
      } else if (from == friendListView) {
        friendSortAscending = !friendSortAscending;
        SortList(from, CompareFriendRows, column);
      } else if (SlotOf(resultLists, from) != NONE_INDEX) {
        // The search and browse lists of all slots share one direction flag, so a click in one
        // list also affects the next sort in another.
        resultSortAscending = !resultSortAscending;
        SortList(from, CompareSearchRows, column);
      } else if (SlotOf(browseLists, from) != NONE_INDEX) {
        resultSortAscending = !resultSortAscending;
        SortList(from, CompareBrowseRows, column);
      }
      return 0;
    }
    case LVN_ITEMCHANGED: {
      const NMLISTVIEW* change = reinterpret_cast<NMLISTVIEW*>(header);
      // The exact match lets through only the change that gives a row selection and focus
      // together. Losing the selection or gaining focus alone does not refill the server list.
      if (from == categoryListView && change->uChanged == LVIF_STATE &&
          change->uNewState == (LVIS_SELECTED | LVIS_FOCUSED))
        FilterServerListByCategory(change->iItem);
      return 0;
    }
    case NM_CUSTOMDRAW: {
      NMLVCUSTOMDRAW* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
      if (from == downloadListView) return DrawDownloadProgressCell(draw);
      if (from == uploadListView) return DrawUploadProgressCell(draw);
      if (from == serverListView) return ColorServerListRow(draw);
      u32 slot = SlotOf(resultLists, from);
      if (slot != NONE_INDEX) return ColorResultRow(slot, draw, false);
      slot = SlotOf(browseLists, from);
      if (slot != NONE_INDEX) return ColorResultRow(slot, draw, true);
      // Zero is CDRF_DODEFAULT, so other controls, the folder trees among them, draw themselves as
      // usual.
      return 0;
    }
    case NM_RCLICK: {
      u32 slot = SlotOf(folderTrees, from);
      if (slot != NONE_INDEX) ShowFolderTreeMenu(slot);
      return 0;
    }
    default: return 0;
  }
}
