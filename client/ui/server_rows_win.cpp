// Rows of the category list and the friend list, the id combobox and the search
// button's caption, as the central server's answers and the search fill them.
#include <windows.h>
#include <commctrl.h>

#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/list_fill.h"
#include "client/ui/list_rows.h"


// Fills and clears the category list, the friend list and the id combobox by sending messages to
// their windows. A friend row carries its entry index as item data, and that index, not the row
// number, is how the row is found again when its image changes.
int CategoryListRowCount() { return categoryListView ? ListRowCount(categoryListView) : 0; }
void SetCategoryListRowText(int row, const char* text) { ListSetCell(categoryListView, row, 0, text); }
void ClearCategoryList() { SendMessageA(categoryListView, LVM_DELETEALLITEMS, 0, 0); }
void InsertCategoryListRow(int row, const char* text, int image, u32 itemData) {
  ListDrawingHold hold(categoryListView, 1);
  ListInsertRow(categoryListView, row, text, image, itemData);
}

void ClearFriendListView() { SendMessageA(friendListView, LVM_DELETEALLITEMS, 0, 0); }
void AddFriendListViewRow(const char* id, int image, u32 entryIndex) {
  ListDrawingHold hold(friendListView, 1);
  // The current row count is used as the new row's index, which puts it at the end.
  ListInsertRow(friendListView, ListRowCount(friendListView), id, image, entryIndex);
}
void SetFriendRowImage(u32 entryIndex, int image) {
  LVFINDINFOA find = {};
  find.flags = LVFI_PARAM;
  find.lParam = static_cast<LPARAM>(entryIndex);
  // A start of -1 searches from the first row.
  int row = static_cast<int>(SendMessageA(friendListView, LVM_FINDITEMA, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(&find)));
  // An entry without a row is passed over.
  if (row < 0) return;
  LVITEMA item = {};
  // With only the image in the mask, the row's text and its entry index stay untouched.
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iImage = image;
  SendMessageA(friendListView, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

void ClearIdCombo() { SendMessageA(idCombo, CB_RESETCONTENT, 0, 0); }
void AddIdComboItem(const char* id) { SendMessageA(idCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(id)); }

void ResetSearchButton() {
  SetWindowTextA(searchButton, "검색");
  InvalidateRect(searchButton, nullptr, TRUE);
}
