// Rows of the result lists and items of the folder trees, as the search hits and
// the browsed tables arrive.
#include <windows.h>
#include <commctrl.h>

#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"

namespace {

HWND At(HWND* table, u32 slot) { return slot < RESULT_SLOTS ? table[slot] : nullptr; }

void SetCell(HWND list, int row, int column, const char* text) {
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int InsertRow(HWND list, int position, const char* text, int image, u32 itemData) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = position;
  item.pszText = const_cast<char*>(text);
  item.iImage = image;
  item.lParam = static_cast<LPARAM>(itemData);
  return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

}  // namespace

void InsertSearchRow(u32 slot, u32 position, const char* ownerId, const char* name, const char* ext, const char* size,
                     const char* ping, int image, u32 itemData) {
  HWND list = At(resultLists, slot);
  if (!list) return;
  int row = InsertRow(list, static_cast<int>(position), ownerId, image, itemData);
  if (row < 0) return;
  SetCell(list, row, 1, name);
  SetCell(list, row, 2, ext);
  SetCell(list, row, 3, size);
  SetCell(list, row, 4, ping);
}

void AddBrowseFileRow(u32 slot, const char* name, const char* ext, const char* size, int image, u32 itemData) {
  HWND list = At(browseLists, slot);
  if (!list) return;
  int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  int row = InsertRow(list, rows, name, image, itemData);
  if (row < 0) return;
  SetCell(list, row, 1, ext);
  SetCell(list, row, 2, size);
}

void ClearBrowseFileList(u32 slot) { SendMessageA(At(browseLists, slot), LVM_DELETEALLITEMS, 0, 0); }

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
