// Rows of the result lists and items of the folder trees, as the search hits and
// the browsed tables arrive.
#include <windows.h>
#include <commctrl.h>

#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/list_fill.h"
#include "client/ui/list_rows.h"

namespace {

// Fills the list and tree controls of a result slot, looking each control up by slot number and
// getting null for a slot out of range. Search hits go in at a given position and browsed files at
// the end. The item data stored with a row or tree item is what other code later uses to get back
// from the control to the record, whatever row it has moved to.
HWND At(HWND* table, u32 slot) { return slot < RESULT_SLOTS ? table[slot] : nullptr; }

}  // namespace

void InsertSearchRow(u32 slot, u32 position, const char* ownerId, const char* name, const char* ext, const char* size,
                     const char* ping, int image, u32 itemData) {
  HWND list = At(resultLists, slot);
  if (!list) return;
  ListRowHold hold(list, static_cast<int>(position));  // hits come one by one: drawn once per tick
  // The cells are written to the row number the insert returned, not to the position asked for. A
  // negative number means there is no row to fill.
  int row = ListInsertRow(list, static_cast<int>(position), ownerId, image, itemData);
  if (row < 0) return;
  ListSetCell(list, row, 1, name);
  ListSetCell(list, row, 2, ext);
  ListSetCell(list, row, 3, size);
  ListSetCell(list, row, 4, ping);
}

// Here the name is column 0, while a search row has the owner id there and the name in column 1.
// The filters pick the column to test accordingly.
void AddBrowseFileRow(u32 slot, const char* name, const char* ext, const char* size, int image, u32 itemData) {
  HWND list = At(browseLists, slot);
  if (!list) return;
  int row = ListInsertRow(list, ListRowCount(list), name, image, itemData);
  if (row < 0) return;
  ListSetCell(list, row, 1, ext);
  ListSetCell(list, row, 2, size);
}

// Removes the rows only; the slot's records and its folder tree stay.
void ClearBrowseFileList(u32 slot) { SendMessageA(At(browseLists, slot), LVM_DELETEALLITEMS, 0, 0); }

// The returned item is passed as parentItem for its children, so a folder must be inserted before
// its subfolders. A null parent puts the item at the top level, and siblings keep the order of the
// calls.
void* InsertBrowseTreeItem(u32 slot, void* parentItem, const char* text, int image, int selectedImage, u32 itemData) {
  HWND tree = At(folderTrees, slot);
  if (!tree) return nullptr;
  TVINSERTSTRUCTA insert = {};
  insert.hParent = parentItem ? static_cast<HTREEITEM>(parentItem) : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = const_cast<char*>(text);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  insert.item.lParam = static_cast<LPARAM>(itemData);
  return reinterpret_cast<void*>(SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Returns 1 with the selected item's data. On 0 the caller's variable is left as it was, so it
// must not be read then.
int GetBrowseTreeSelection(u32 slot, u32* itemData) {
  HWND tree = At(folderTrees, slot);
  if (!tree) return 0;
  HTREEITEM selected =
      reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!selected) return 0;
  TVITEMA item = {};
  item.mask = TVIF_PARAM;
  item.hItem = selected;
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  if (itemData) *itemData = static_cast<u32>(item.lParam);
  return 1;
}
