// The page lists: column sorting, the category filter, a browse tree's folder
// listing, row colours and progress bars, the context menus and Ctrl+A.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/browse_views.h"
#include "client/engine/server_list.h"
#include "client/engine/settings.h"
#include "client/engine/app_state.h"
#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"
#include "client/resources/resource.h"
#include "client/ui/layout.h"
#include "client/ui/list_fill.h"
#include "client/ui/list_rows.h"
#include "client/ui/list_views.h"
#include "client/ui/main_layout.h"
#include "client/ui/pages.h"
#include "client/ui/ui_handlers.h"
#include "pages/pages_fixture.h"
#include "support/temp_dir.h"

namespace {

// Where the tests put the mouse pointer; the menus read it through `readCursor`.
POINT pointer = {};
// Has the signature of GetCursorPos, so the two can stand in `readCursor` by turns: SetUp installs
// this one and TearDown puts GetCursorPos back. Like GetCursorPos it answers in screen
// coordinates, so a test must convert a client point before storing it in `pointer`.
BOOL WINAPI ReadPointer(POINT* at) {
  *at = pointer;
  return TRUE;
}

// Number of cells asked of ReadRows per server row. It has to match the five columns that SetUp
// gives `serverListView`.
const int SERVER_COLUMNS = 5;

// One shown menu: its resource, and per item its id (0 separator), text and grey.
struct MenuItemSeen {
  UINT id;
  std::string text;
  bool grayed;
};
struct MenuSeen {
  u32 menuId;
  std::vector<MenuItemSeen> items;
};
// Grows by one entry per menu shown through RecordMenu, so its size counts the menus since the
// last clear. A test that shows menus in several steps clears it before each step.
std::vector<MenuSeen> menusSeen;

// Reads the items by position, because separators have no id to look them up by. The result holds
// copies, so it stays usable after the menu itself is destroyed.
std::vector<MenuItemSeen> ReadMenu(HMENU popup) {
  std::vector<MenuItemSeen> items;
  int n = GetMenuItemCount(popup);
  for (int i = 0; i < n; ++i) {
    char text[128] = {};
    GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    bool separator = (state & MF_SEPARATOR) != 0;
    UINT id = separator ? 0 : GetMenuItemID(popup, i);
    // A separator is reported as not grayed, whatever its state says. Tests can then check the
    // grey flag of a whole menu in one loop without skipping separators.
    items.push_back({id, text, !separator && (state & MF_GRAYED) != 0});
  }
  return items;
}

// Takes the place of TrackMenuAtCursor in `menuTracker`. The menu is recorded and the call returns
// at once, where a real popup would wait for a choice and stop the test.
void RecordMenu(HMENU popup, u32 menuId) { menusSeen.push_back({menuId, ReadMenu(popup)}); }

// The lists are real controls, but their rows carry just a number as item data, which points into
// the records behind them: server rows, friends, or a slot's result records. Tests fill the
// records, put in rows with matching numbers, send the tab control the notification a list would
// send, and then read back the order, the colours or the menus.
class ListsTest : public PagesFixture {
 protected:
  void SetUp() override {
    readCursor = ReadPointer;
    PagesFixture::SetUp();
    // The order of the headings gives the column numbers used with ClickColumn: 0 is the id, 1 the
    // title, 2 the file count, 3 the total size and 4 the opening time.
    serverListView = List({"ID", "제목", "파일수", "총용량", "개설시간"});
    categoryListView = List({"종류"});
    friendListView = List({"친구리스트"});
    for (u32 i = 0; i < RESULT_SLOTS; ++i) {
      resultLists[i] = List({"ID", "파일이름", "확장자", "크기", "Ping"});
      browseLists[i] = List({"파일이름", "확장자", "크기"});
      // A height of 300 leaves room under a handful of items. The tree menu test relies on this
      // when it points at y 290 to hit empty space.
      folderTrees[i] = Child(tabControl, WC_TREEVIEWA, TVS_HASBUTTONS | TVS_LINESATROOT, 4, 58, 250, 300);
    }
    countLabel = Child(tabControl, "static", SS_LEFT, 566, 34, 42, 12, " 0      ");
    selectionLabel = Child(tabControl, "static", SS_LEFT, 636, 34, 120, 12, " 0 (0Kb)      ");
    // Notifications reach the pages through the tab control's subclass, as built.
    savedTabCtrlProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(tabControl, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TabCtrlProc)));
    // The rows are filled before their address goes into `serverList.rows`, since assign may move
    // the vector's storage. Resizing `serverRows_` later would leave that pointer dangling.
    serverRows_.assign(MAX_SERVER_ROWS, ServerRow{});
    serverList = ServerList{};
    serverList.rows = serverRows_.data();
    std::memset(friends_, 0, sizeof friends_);
    friendList = friends_;
    // Starts the three directions at ascending. A column click flips the flag and sorts by its new
    // value, so the first click in a test sorts descending and leaves 0.
    resultSortAscending = serverSortAscending = friendSortAscending = 1;
    settings.downloadFolder[0] = 0;
    menusSeen.clear();
    menuTracker = RecordMenu;
    treeMenuFolder = NONE_INDEX;
  }

  // Nothing here takes TabCtrlProc off the tab control again, so the saved procedure is cleared
  // only after the base class has torn down. `serverList` and `friendList` are reset because they
  // point into this fixture, which is about to go away.
  void TearDown() override {
    readCursor = GetCursorPos;
    PagesFixture::TearDown();
    savedTabCtrlProc = nullptr;
    serverList = ServerList{};
    friendList = nullptr;
    menuTracker = TrackMenuAtCursor;
  }

  // The item data of a list's rows, top to bottom.
  static std::vector<u32> Params(HWND list) {
    // Asks for no cells, since the item data alone tells which record each row stands for.
    std::vector<u32> out;
    for (const ListRow& r : ReadRows(list, 0)) out.push_back(r.param);
    return out;
  }

  // SendMessage returns after the handler has run. The header can therefore live on the caller's
  // stack, and the effect can be checked on the next line.
  void Notify(NMHDR* header) { SendMessageA(tabControl, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)); }
  void ClickColumn(HWND list, int column) {
    NMLISTVIEW n = {};
    n.hdr = {list, 0, static_cast<UINT>(LVN_COLUMNCLICK)};
    // A list view reports a header click with item -1 and the column in `iSubItem`, and this does
    // the same.
    n.iItem = -1;
    n.iSubItem = column;
    Notify(&n.hdr);
  }

  // Appends at the end by using the current row count as the index. The const_cast is needed
  // because LVITEMA also serves for reading text; on an insert the control just reads the string.
  void AddRow(HWND list, u32 data, const char* text = "row") {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(text);
    item.lParam = static_cast<LPARAM>(data);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  // Replaces the rows, keeping the given order. They share the text "row", so a sort that compared
  // cell texts instead of records could not produce the orders the tests expect.
  void SetRows(HWND list, std::vector<u32> data) {
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (u32 d : data) AddRow(list, d);
  }
  // Makes `rows` the whole selection; an empty vector clears it. The focus is removed as well and
  // not given to the new rows.
  static void Select(HWND list, std::vector<int> rows) {
    LVITEMA none = {};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // Index -1 applies the change to every item. With the mask set and the state left at 0, this
    // clears both bits.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int r : rows) {
      LVITEMA item = {};
      item.stateMask = item.state = LVIS_SELECTED;
      SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
    }
  }
  // Walks from row to row, each search starting after the last hit, until the list answers -1. The
  // result is in ascending order and empty when nothing is selected.
  static std::vector<int> SelectedRows(HWND list) {
    std::vector<int> rows;
    for (int r = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); r >= 0;
         r = static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(r), LVNI_SELECTED)))
      rows.push_back(r);
    return rows;
  }
  static int FocusedRow(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }

  // One stage of a list's custom draw, as the list sends it to the tab control; the
  // text colour goes in as *text and comes back as the answer left it.
  static LRESULT CustomDraw(HWND list, DWORD stage, u32 param, COLORREF* text = nullptr) {
    NMLVCUSTOMDRAW draw = {};
    draw.nmcd.hdr = {list, 0, static_cast<UINT>(NM_CUSTOMDRAW)};
    draw.nmcd.dwDrawStage = stage;
    draw.nmcd.lItemlParam = static_cast<LPARAM>(param);
    // The caller's colour goes in first, so a handler that leaves the text colour alone returns it
    // unchanged. That is how a test tells "set to black" from "not set".
    if (text) draw.clrText = *text;
    LRESULT answer = SendMessageA(tabControl, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&draw));
    if (text) *text = draw.clrText;
    return answer;
  }

  // The cell of a download row's percent column, where its progress bar is drawn.
  static RECT PercentCell(int row) {
    RECT r = {};
    // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: `top` holds the column
    // number and `left` the part wanted. Both must be set before the call; afterwards the
    // rectangle holds client coordinates of the list.
    r.top = 5;
    r.left = LVIR_LABEL;
    SendMessageA(downloadListView, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // The bar's fill as it shows once the bar is inverted over its text.
  static constexpr COLORREF INVERTED_FILL = RGB(255 - 156, 255 - 154, 255);

  // A result tab for slot k at the next tab index, selected.
  int OpenTab(u32 k, u32 mode) {
    // Sets up both directions of the link between tab and slot: `tabSlotMap` leads from the tab to
    // slot k, and `tabNumber` from the slot back to the tab. Both count from FIRST_RESULT_TAB and
    // have to agree. A slot filled without this call counts as not in use, which several tests
    // depend on.
    int tab = AppendTab("word     ");
    tabSlotMap[tab - FIRST_RESULT_TAB] = k;
    resultSlots[k].tabNumber = static_cast<u32>(tab) - FIRST_RESULT_TAB;
    resultSlots[k].mode = mode;
    SelectTab(tab);
    return tab;
  }
  // TCM_SETCURSEL sends no selection notification, so this changes the current tab without
  // switching the visible page. A test that needs the page on screen calls ShowResultTab or
  // ShowTabPage afterwards.
  void SelectTab(int tab) { SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0); }

  // A browse slot with folders (name, parent) and files (name, size, folder).
  struct File {
    const char* name;
    // In bytes: 2048 shows as 2Kb in the selection label.
    u64 size;
    // Position of the folder in the `folders` list given to FillBrowseSlot.
    u32 folder;
  };
  // Folders go in before files, and the position in `folders` becomes the folder's number, so
  // {"rock", 0} is a child of the first folder and NONE_INDEX puts one at the root. A failed
  // ASSERT leaves just this helper; the calling test carries on.
  void FillBrowseSlot(u32 k, std::vector<std::pair<const char*, u16>> folders, std::vector<File> files) {
    // Asks for one record more than there are files, so that the count is not 0 when a test passes
    // no files.
    ASSERT_EQ(AllocBrowseBuffers(k, static_cast<u32>(files.size() + 1), static_cast<u32>(folders.size()), 1, 1), 1);
    for (auto& f : folders) ASSERT_EQ(AddResultFolder(k, f.first, f.second), 1);
    for (const File& f : files) ASSERT_GE(AddResultRecord(k, "owner", f.name, f.size, f.folder, 0, 0, 0, 0, 0), 0);
  }
  // The tree as a browse fills it: the folders, then "모든파일" at the end of the root.
  void FillTree(u32 k) {
    FillFolderTree(k, nullptr, NONE_INDEX);
    InsertBrowseTreeItem(k, nullptr, "모든파일", 3, 2, ALL_FILES_ITEM);
  }
  // Searches depth first with a stack, by item data. The sibling is pushed before the child, so
  // children are looked at first: with music (rock, jazz) and video the visits go music, rock,
  // jazz, video. Returns null when no item carries `data`.
  HTREEITEM TreeItem(u32 k, u32 data) {
    HWND tree = folderTrees[k];
    std::vector<HTREEITEM> pending = {
        reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
    while (!pending.empty()) {
      HTREEITEM item = pending.back();
      pending.pop_back();
      // A missing child or sibling is pushed as null and dropped here, which saves a check at each
      // push.
      if (!item) continue;
      TVITEMA t = {};
      t.mask = TVIF_PARAM;
      t.hItem = item;
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&t));
      if (static_cast<u32>(t.lParam) == data) return item;
      // Opens each item passed on the way down. An item under a closed parent has no rectangle,
      // and PointAtTreeItem needs the one of the item found.
      SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
      pending.push_back(reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                 reinterpret_cast<LPARAM>(item))));
      pending.push_back(reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                 reinterpret_cast<LPARAM>(item))));
    }
    return nullptr;
  }
  // Puts the cursor on the middle of the tree item's label.
  void PointAtTreeItem(u32 k, u32 data) {
    HTREEITEM item = TreeItem(k, data);
    ASSERT_TRUE(item) << data;
    RECT r = {};
    std::memcpy(&r, &item, sizeof item);  // the item goes in, its rectangle comes out
    // The TRUE asks for the rectangle of the label alone, not of the whole line, so the middle
    // falls on the text.
    SendMessageA(folderTrees[k], TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The item rectangle is in the tree's client coordinates, while `pointer` is handed out as a
    // screen position.
    ClientToScreen(folderTrees[k], &p);
    pointer = p;
  }
  // Moves the tree's selection as a click would. The tree notifies its parent, the tab control,
  // before the call returns, so the file list can be checked right away.
  void ChooseInTree(u32 k, u32 data) {
    HTREEITEM item = TreeItem(k, data);
    ASSERT_TRUE(item) << data;
    SendMessageA(folderTrees[k], TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  }

  // Storage behind `serverList.rows`; the fixture owns it and `serverList` merely points to it.
  std::vector<ServerRow> serverRows_;
  // Storage behind `friendList`. Zeroed in SetUp, so an entry a test does not fill has an empty
  // id.
  UserId friends_[MAX_FRIENDS];
};

// ---- sorting ----

TEST_F(ListsTest, ServerColumnsSortByTextOrNumberAndAlternate) {
  // Ids and titles by bytes (no case folding, Korean after ASCII); counts and sizes
  // as numbers, which their texts would order otherwise.
  ASSERT_TRUE(AddServerRow(1, 0, 5, 300, "b", "x", "01/02 10:00"));
  ASSERT_TRUE(AddServerRow(1, 0, 20, 2, "a", "Z", "12/31 23:59"));
  ASSERT_TRUE(AddServerRow(1, 0, 5, 1000, "c", "가", "01/02 09:00"));
  ASSERT_TRUE(AddServerRow(1, 0, 100, 40, "A", "y", "05/05 05:05"));
  struct Case {
    int column;
    std::vector<u32> firstClick, secondClick;
  } cases[] = {
      {0, {2, 0, 1, 3}, {3, 1, 0, 2}},
      {1, {2, 3, 0, 1}, {1, 0, 3, 2}},
      {2, {3, 1, 0, 2}, {0, 2, 1, 3}},  // equal counts keep their order
      {3, {2, 0, 3, 1}, {1, 3, 0, 2}},
      {4, {1, 3, 0, 2}, {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column);
    SetRows(serverListView, {0, 1, 2, 3});
    // Each column starts again from ascending and from rows 0 to 3. The second click then sorts
    // what the first one left, which matters for equal values: rows 0 and 2 both count 5 files and
    // stay in that order both times.
    serverSortAscending = 1;
    ClickColumn(serverListView, c.column);
    EXPECT_EQ(serverSortAscending, 0u);
    EXPECT_EQ(Params(serverListView), c.firstClick);
    ClickColumn(serverListView, c.column);
    EXPECT_EQ(serverSortAscending, 1u);
    EXPECT_EQ(Params(serverListView), c.secondClick);
  }
  // The direction alternates whichever column is clicked.
  SetRows(serverListView, {0, 1, 2, 3});
  // The loop ends with the flag at 1. The click on column 0 turns it to 0, and the one on column 3
  // back to 1, so the sizes come out ascending: 2, 40, 300, 1000, which are rows 1, 3, 0, 2.
  ClickColumn(serverListView, 0);
  ClickColumn(serverListView, 3);
  EXPECT_EQ(Params(serverListView), (std::vector<u32>{1, 3, 0, 2}));
}

TEST_F(ListsTest, FriendListSortsByIdAndIgnoresEmptyOrOutOfRangeEntries) {
  CopyText(friends_[0], "delta");
  CopyText(friends_[1], "alpha");
  CopyText(friends_[7], "charlie");
  // The item data is the index into `friends_`, with a gap between 1 and 7. Sorted descending,
  // delta, charlie, alpha gives 0, 7, 1.
  SetRows(friendListView, {0, 1, 7});
  ClickColumn(friendListView, 0);
  EXPECT_EQ(Params(friendListView), (std::vector<u32>{0, 7, 1}));
  ClickColumn(friendListView, 0);
  EXPECT_EQ(Params(friendListView), (std::vector<u32>{1, 7, 0}));
  EXPECT_EQ(friendSortAscending, 1u);
  // Entry 3 was left empty, and 512 and -1 are not valid entries. Each is compared on either side
  // against a filled one, and must count as equal rather than be read.
  for (LPARAM other : {LPARAM(3), LPARAM(512), LPARAM(-1)}) {
    EXPECT_EQ(CompareFriendRows(0, other, 0), 0) << other;
    EXPECT_EQ(CompareFriendRows(other, 1, 0), 0) << other;
  }
  // Two clicks have brought the direction back to ascending, so alpha (entry 1) comes before delta
  // (entry 0).
  EXPECT_LT(CompareFriendRows(1, 0, 0), 0);
}

TEST_F(ListsTest, SearchAndBrowseListsShareOneDirection) {
  OpenTab(2, RS_SEARCH);
  ASSERT_EQ(AllocResultRecords(2, 8), 1);
  // The argument after the size is the ping in a search slot, while FillBrowseSlot passes the
  // folder number there. Column 4 sorts by it: descending 400, 30, 5 gives rows 2, 0, 1.
  AddResultRecord(2, "kim", "b.avi", 700, 30, 0, 0, 0, 0, 0);
  AddResultRecord(2, "lee", "a.mp3", 9000, 5, 0, 0, 0, 0, 0);
  AddResultRecord(2, "ahn", "c.avi", 80, 400, 0, 0, 0, 0, 0);
  struct Case {
    int column;
    std::vector<u32> firstClick;
  } searchCases[] = {{0, {1, 0, 2}}, {1, {2, 0, 1}}, {2, {1, 0, 2}}, {3, {1, 0, 2}}, {4, {2, 0, 1}}};
  for (const Case& c : searchCases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column);
    SetRows(resultLists[2], {0, 1, 2});
    // Without this reset every other column would be sorted ascending, as the flag carries over
    // from click to click.
    resultSortAscending = 1;
    ClickColumn(resultLists[2], c.column);
    EXPECT_EQ(Params(resultLists[2]), c.firstClick);
  }
  // The search list has sorted descending; the browse list of another tab goes on
  // with ascending.
  OpenTab(5, RS_BROWSE);
  FillBrowseSlot(5, {}, {{"z.txt", 1, 0}, {"y.txt", 2, 0}});
  SetRows(browseLists[5], {0, 1});
  // The last search click left the flag at 0, so this one turns it to 1, and y.txt comes before
  // z.txt.
  ClickColumn(browseLists[5], 0);
  EXPECT_EQ(resultSortAscending, 1u);
  EXPECT_EQ(Params(browseLists[5]), (std::vector<u32>{1, 0}));
  // Without records in the selected tab every pair is equal: nothing moves.
  SelectTab(1);
  SetRows(resultLists[2], {2, 0, 1});
  // The clicked list belongs to slot 2, which still has its tab and its records. The comparison
  // takes the records of the selected tab instead, and here that tab has none.
  ClickColumn(resultLists[2], 1);
  EXPECT_EQ(Params(resultLists[2]), (std::vector<u32>{2, 0, 1}));
}

TEST_F(ListsTest, BrowseSortKeepsFolderRowsOnTop) {
  OpenTab(3, RS_BROWSE);
  FillBrowseSlot(3, {{"zeta", NONE_INDEX}, {"alpha", NONE_INDEX}, {"mid", NONE_INDEX}},
                 {{"b.avi", 50, 0}, {"c.avi", 9000, 0}, {"a.avi", 700, 0}});
  // Row data at or above the tag means a folder, with the folder number added to the tag; anything
  // below it is a record number. F + 1 is "alpha" and plain 1 is "c.avi".
  const u32 F = FOLDER_ROW_TAG;
  SetRows(browseLists[3], {F + 0, F + 1, F + 2, 0, 1, 2});
  // Files come out as 9000, 700, 50, which are records 1, 2, 0. The folders compare equal by size,
  // so they keep the order they were put in.
  ClickColumn(browseLists[3], 2);  // size, descending: folders stay, in their order
  EXPECT_EQ(Params(browseLists[3]), (std::vector<u32>{F + 0, F + 1, F + 2, 1, 2, 0}));
  ClickColumn(browseLists[3], 0);  // name, ascending: folders among themselves too
  EXPECT_EQ(Params(browseLists[3]), (std::vector<u32>{F + 1, F + 2, F + 0, 2, 0, 1}));
  // The folder order alpha, mid, zeta left by the name sort survives this click, because neither
  // folders nor .avi files differ in extension.
  ClickColumn(browseLists[3], 1);  // extension, descending: all equal
  EXPECT_EQ(Params(browseLists[3]), (std::vector<u32>{F + 1, F + 2, F + 0, 2, 0, 1}));
}

// Folder rows come first by the comparison itself, not by the sort being stable:
// mixed rows sort with the folders on top, and the order is strict both ways.
TEST_F(ListsTest, BrowseComparisonPutsFolderRowsFirstInEitherDirection) {
  OpenTab(3, RS_BROWSE);
  FillBrowseSlot(3, {{"zeta", NONE_INDEX}, {"alpha", NONE_INDEX}, {"mid", NONE_INDEX}},
                 {{"b.avi", 50, 0}, {"c.avi", 9000, 0}, {"a.avi", 700, 0}});
  const u32 F = FOLDER_ROW_TAG;
  const u32 rows[] = {0, F + 0, 1, F + 1, 2, F + 2};
  // Tries both directions and the three columns on every ordered pair of the six rows, a row
  // against itself included: 2 * 3 * 36 = 216 comparisons.
  for (u32 ascending : {1u, 0u})
    for (int column = 0; column < 3; ++column)
      for (u32 x : rows)
        for (u32 y : rows) {
          SCOPED_TRACE(testing::Message() << ascending << " " << column << " " << x << " " << y);
          resultSortAscending = ascending;
          int xy = CompareBrowseRows(x, y, column), yx = CompareBrowseRows(y, x, column);
          // Swapping the two rows must swap the sign. A sort given a comparison that contradicts
          // itself may leave the rows in any order.
          EXPECT_EQ(xy > 0, yx < 0);
          EXPECT_EQ(xy == 0, yx == 0);
          // True when exactly one of the two is a folder. The folder must then come out smaller in
          // both directions, so the comparison cannot simply negate its result for descending
          // order.
          if ((x >= F) != (y >= F)) {
            EXPECT_EQ(xy < 0, x >= F) << "the folder row first";
          }
        }
  // The loop leaves the flag at 0; set back to 1, the next click sorts descending and the one
  // after it ascending.
  resultSortAscending = 1;
  SetRows(browseLists[3], {0, F + 0, 1, F + 1, 2, F + 2});
  ClickColumn(browseLists[3], 2);  // size, descending
  EXPECT_EQ(Params(browseLists[3]), (std::vector<u32>{F + 0, F + 1, F + 2, 1, 2, 0}));
  SetRows(browseLists[3], {2, 1, F + 0, 0, F + 2, F + 1});
  ClickColumn(browseLists[3], 0);  // name, ascending
  EXPECT_EQ(Params(browseLists[3]), (std::vector<u32>{F + 1, F + 2, F + 0, 2, 0, 1}));
}

TEST_F(ListsTest, ClicksOnUnknownListsSortNothing) {
  // A result list whose slot has no tab is not in use.
  ASSERT_EQ(AllocResultRecords(4, 4), 1);
  AddResultRecord(4, "b", "b", 1, 0, 0, 0, 0, 0, 0);
  AddResultRecord(4, "a", "a", 2, 0, 0, 0, 0, 0, 0);
  SetRows(resultLists[4], {0, 1});
  ClickColumn(resultLists[4], 0);
  ClickColumn(downloadListView, 0);
  EXPECT_EQ(Params(resultLists[4]), (std::vector<u32>{0, 1}));
  // Each flag would have turned to 0 if a click had started a sort, so the flags tell that none
  // ran.
  EXPECT_EQ(resultSortAscending, 1u);
  EXPECT_EQ(serverSortAscending, 1u);
  EXPECT_EQ(friendSortAscending, 1u);
}

// ---- category filter ----

TEST_F(ListsTest, CategoryChoiceRefillsTheServerListInOpenTimeOrder) {
  ASSERT_TRUE(AddServerRow(0, CAT_MUSIC, 12, 1500, "kim", "노래 모음", "03/01 12:00"));
  ASSERT_TRUE(AddServerRow(1, CAT_VIDEO, 3, 7, "lee", "movies", "01/01 00:00"));
  ASSERT_TRUE(AddServerRow(1, CAT_MUSIC, 40, 2, "park", "mp3", "02/15 08:30"));
  // Marks every row first, so that the checks below can tell the listed rows, whose mark is
  // cleared, from the others.
  for (ServerRow& r : serverRows_) r.filterMark = 1;
  for (int row = 0; row < 8; ++row) AddRow(categoryListView, static_cast<u32>(row), "cat");
  // The mask covers both bits, so a call with LVIS_SELECTED alone also takes the focus away from
  // the row.
  auto choose = [&](int row, UINT state) {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = state;
    SendMessageA(categoryListView, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  };
  // Set to descending beforehand, to show that the refill itself puts the flag back to 1 and does
  // not merely find it so.
  serverSortAscending = 0;
  choose(3, LVIS_SELECTED | LVIS_FOCUSED);  // "음악"
  std::vector<ListRow> rows = ReadRows(serverListView, SERVER_COLUMNS);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].param, 2u);
  // Picture 0 belongs to a server row whose first AddServerRow argument was 1, picture 1 to one
  // where it was 0.
  EXPECT_EQ(rows[0].image, 0);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"park", "mp3", "40", "2G", "02/15 08:30"}));
  EXPECT_EQ(rows[1].param, 0u);
  EXPECT_EQ(rows[1].image, 1);  // flag 0
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"kim", "노래 모음", "12", "1,500G", "03/01 12:00"}));
  EXPECT_EQ(serverSortAscending, 1u);
  EXPECT_EQ(serverRows_[0].filterMark, 0);
  EXPECT_EQ(serverRows_[2].filterMark, 0);
  EXPECT_EQ(serverRows_[1].filterMark, 1);  // not listed: kept
  // The next click on a column sorts descending.
  ClickColumn(serverListView, 4);
  // The refill left the flag at 1, so this click turns it to 0: 03/01 comes before 02/15.
  EXPECT_EQ(Params(serverListView), (std::vector<u32>{0, 2}));

  choose(0, LVIS_SELECTED | LVIS_FOCUSED);  // every server
  EXPECT_EQ(Params(serverListView), (std::vector<u32>{1, 2, 0}));
  // A change to selected without focus, or a category with no rows.
  choose(3, LVIS_SELECTED);
  EXPECT_EQ(Params(serverListView), (std::vector<u32>{1, 2, 0}));
  // Row 7 stands for a category that none of the three servers has. The list is emptied rather
  // than left with the rows of the last choice.
  choose(7, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_TRUE(Params(serverListView).empty());
}

TEST_F(ListsTest, LoadedServerListStandsInOpenTimeOrder) {
  ASSERT_TRUE(AddServerRow(1, 0, 1, 1, "b", "t", "07/01 00:00"));
  ASSERT_TRUE(AddServerRow(1, 0, 1, 1, "a", "t", "01/01 00:00"));
  // The first argument becomes the row's item data and must be the index of the matching server
  // row. The sort looks the opening time up in that record.
  AddServerListViewRow(0, "b", 0, "t", "1", "1G", "07/01 00:00");
  AddServerListViewRow(1, "a", 0, "t", "1", "1G", "01/01 00:00");
  serverSortAscending = 0;
  // Unlike a column click this does not flip the flag but sets it to 1, whatever it was. The row
  // of 01/01 (1) then stands before the one of 07/01 (0).
  SortServerListByOpenTime();
  EXPECT_EQ(serverSortAscending, 1u);
  EXPECT_EQ(Params(serverListView), (std::vector<u32>{1, 0}));
  ClearServerListView();
  EXPECT_TRUE(Params(serverListView).empty());
}

// ---- folder listing ----

TEST_F(ListsTest, ChoosingATreeFolderListsItsSubFoldersThenItsFiles) {
  int tab = OpenTab(1, RS_BROWSE);
  (void)tab;
  // 0 "music" with children 1 "rock" and 2 "jazz"; 3 "video" at the root.
  FillBrowseSlot(1, {{"music", NONE_INDEX}, {"rock", 0}, {"jazz", 0}, {"video", NONE_INDEX}},
                 {{"one.mp3", 1234567, 0}, {"two.mp3", 10, 0}, {"clip.avi", 99, 3}, {"three.ogg", 5, 0}});
  ResultRecord* r = resultSlots[1].records;
  // The marks differ on purpose: listing a file clears its filtered mark, keeps a queued one, and
  // leaves the files it does not list alone.
  r[0].mark = MARK_FILTERED;
  r[1].mark = MARK_QUEUED;
  r[2].mark = MARK_FILTERED;
  FillTree(1);
  ChooseInTree(1, 0);
  std::vector<ListRow> rows = ReadRows(browseLists[1], 3);
  ASSERT_EQ(rows.size(), 5u);
  // Only the direct children of "music" are listed, in the order they were added and ahead of the
  // files. The files follow by record number: 0, 1 and 3, since record 2 lies in "video".
  EXPECT_EQ(rows[0].param, FOLDER_ROW_TAG + 1);
  EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"rock", "", "0"}));
  EXPECT_EQ(rows[1].param, FOLDER_ROW_TAG + 2);
  EXPECT_EQ(rows[1].cells, (std::vector<std::string>{"jazz", "", "0"}));
  EXPECT_EQ(rows[2].param, 0u);
  EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"one.mp3", "mp3", "1,234,567"}));
  EXPECT_EQ(rows[3].param, 1u);
  EXPECT_EQ(rows[4].param, 3u);
  EXPECT_EQ(resultSlots[1].folderRowCount, 2u);
  EXPECT_EQ(r[0].mark, MARK_NONE);
  EXPECT_EQ(r[1].mark, MARK_QUEUED);
  EXPECT_EQ(r[2].mark, MARK_FILTERED);  // another folder's file
  EXPECT_NE(r[0].iconIndex, NO_ICON);
  // Counts files alone: five rows, of which two are folders, give 3.
  EXPECT_EQ(WindowText(countLabel), " 3      ");

  // "모든파일": every file, no folder row.
  ChooseInTree(1, ALL_FILES_ITEM);
  EXPECT_EQ(Params(browseLists[1]), (std::vector<u32>{0, 1, 2, 3}));
  EXPECT_EQ(resultSlots[1].folderRowCount, 0u);
  // Record 2 is listed for the first time here, and so loses its filtered mark now.
  EXPECT_EQ(r[2].mark, MARK_NONE);
  EXPECT_EQ(WindowText(countLabel), " 4      ");

  // A folder without anything beneath it.
  ChooseInTree(1, 2);
  EXPECT_TRUE(Params(browseLists[1]).empty());
  EXPECT_EQ(WindowText(countLabel), " 0      ");
}

// ---- drawing held while rows go in ----

// One tick whose fast work is `work`, as the tick thread sends it.
void (*tickBody)() = nullptr;
void RunTickBody() { tickBody(); }
// Runs `work` inside OnTimerTick on the test's own thread, with the app online and the tick ready.
// The globals it changes are put back afterwards, so a test can call it repeatedly and then add
// rows outside a tick again.
void RunOneTick(void (*work)()) {
  TickWork saved = tickWork;
  u32 state = appState, ready = tickReady, count = tickCount;
  tickWork = TickWork{RunTickBody, nullptr, nullptr, nullptr};
  tickBody = work;
  appState = APP_ONLINE;
  tickReady = 1;
  tickCount = 0;
  OnTimerTick();
  tickWork = saved;
  appState = state;
  tickReady = ready;
  tickCount = count;
}

// One entry per row added by the tick bodies, 1 if drawing was held right after it. The bodies are
// plain functions without captures, so they report through this global, and the tests clear it
// before each tick.
std::vector<int> heldAfterRow;
void AddHits() {
  for (u32 i = 0; i < 30; ++i) {
    InsertSearchRow(0, i, "owner", "name", "AVI", "1", "5ms", 1, i);
    heldAfterRow.push_back(IsListDrawingHeld(resultLists[0]));
  }
}
void AddHitAndShowDownloads() {
  InsertSearchRow(0, 0, "owner", "name", "AVI", "1", "5ms", 1, 0);
  heldAfterRow.push_back(IsListDrawingHeld(resultLists[0]));
  // Setting the tab does not switch the page by itself, so ShowTabPage has to follow.
  SendMessageA(tabControl, TCM_SETCURSEL, 3, 0);
  ShowTabPage();
}

TEST_F(ListsTest, RowsAddedInATickAreDrawnOnceAtItsEnd) {
  // IsWindowVisible also looks at the parents, so the main window must be shown first.
  // SW_SHOWNOACTIVATE does that without taking the focus.
  ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
  int tab = OpenTab(0, RS_SEARCH);
  ShowResultTab(tab);
  HWND list = resultLists[0];
  ASSERT_TRUE(IsWindowVisible(list));
  heldAfterRow.clear();
  RunOneTick(AddHits);
  EXPECT_EQ(heldAfterRow, std::vector<int>(30, 1)) << "held through the whole tick";
  EXPECT_FALSE(IsListDrawingHeld(list));
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_EQ(ListRowCount(list), 30);

  // Outside a tick a row is drawn at once, as before.
  InsertSearchRow(0, 30, "owner", "name", "AVI", "1", "5ms", 1, 30);
  EXPECT_FALSE(IsListDrawingHeld(list));
  EXPECT_TRUE(IsWindowVisible(list));

  // A hidden list is not held, and stays hidden.
  SelectTab(3);
  ShowTabPage();
  ASSERT_FALSE(IsWindowVisible(list));
  heldAfterRow.clear();
  // Adds another 30 rows to the list behind the page. With nothing on screen to spare from
  // redrawing, no hold begins, and there is none whose end could bring the list into view.
  RunOneTick(AddHits);
  EXPECT_EQ(heldAfterRow, std::vector<int>(30, 0));
  EXPECT_FALSE(IsWindowVisible(list));
}

TEST_F(ListsTest, APageSwitchInsideATickLeavesTheHeldListHidden) {
  ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
  int tab = OpenTab(0, RS_SEARCH);
  ShowResultTab(tab);
  ASSERT_TRUE(IsWindowVisible(resultLists[0]));
  heldAfterRow.clear();
  RunOneTick(AddHitAndShowDownloads);
  EXPECT_EQ(heldAfterRow, std::vector<int>{1});
  // The hold was begun while the list was visible and ends after the page switch hid it. Its end
  // must not show the list again; with WM_SETREDRAW, for one, turning drawing back on makes a
  // hidden window visible.
  EXPECT_FALSE(IsListDrawingHeld(resultLists[0]));
  EXPECT_FALSE(IsWindowVisible(resultLists[0])) << "the download page is in front";
  EXPECT_EQ(ListRowCount(resultLists[0]), 1);
}

TEST_F(ListsTest, AFolderListedOnScreenIsDrawnWhenItsFillEnds) {
  ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
  int tab = OpenTab(1, RS_BROWSE);
  ShowResultTab(tab);
  std::vector<File> files;
  for (int i = 0; i < 40; ++i) files.push_back({"clip.avi", 10, 0});
  FillBrowseSlot(1, {{"music", NONE_INDEX}, {"rock", 0}}, files);
  FillTree(1);
  ASSERT_TRUE(IsWindowVisible(browseLists[1]));
  ChooseInTree(1, 0);
  // One row for the subfolder "rock" and 40 for the files.
  EXPECT_EQ(ListRowCount(browseLists[1]), 41);
  EXPECT_FALSE(IsListDrawingHeld(browseLists[1]));
  EXPECT_FALSE(IsListDrawingHeld(folderTrees[1]));
  EXPECT_TRUE(IsWindowVisible(browseLists[1]));
  EXPECT_TRUE(IsWindowVisible(folderTrees[1]));
  // A hold that a fill began and a modal box cut short is not ended twice.
  HoldListDrawing(browseLists[1], 5);
  EXPECT_TRUE(IsListDrawingHeld(browseLists[1]));
  // Ends the hold ahead of its owner. The EndListDrawingHold after it then finds nothing held and
  // must change nothing.
  DrawHeldListsNow();
  EndListDrawingHold(browseLists[1]);
  EXPECT_FALSE(IsListDrawingHeld(browseLists[1]));
  EXPECT_TRUE(IsWindowVisible(browseLists[1]));
}

TEST_F(ListsTest, TreeOfASlotNotInUseListsNothing) {
  // Slot 6 gets folders, records and a tree but no tab through OpenTab. The choice in its tree
  // still sends a notification, which has to be ignored.
  FillBrowseSlot(6, {{"music", NONE_INDEX}}, {{"one.mp3", 1, 0}});
  FillTree(6);
  ChooseInTree(6, 0);
  EXPECT_TRUE(Params(browseLists[6]).empty());
}

// ---- custom draw ----

TEST_F(ListsTest, RowColoursFollowTheMarks) {
  ASSERT_TRUE(AddServerRow(1, 0, 1, 1, "a", "t", "01/01 00:00"));
  ASSERT_TRUE(AddServerRow(1, 0, 1, 1, "b", "t", "01/01 00:00"));
  serverRows_[1].filterMark = 1;
  OpenTab(0, RS_SEARCH);
  ASSERT_EQ(AllocResultRecords(0, 4), 1);
  AddResultRecord(0, "a", "n", 1, 0, 0, 0, 0, MARK_NONE, 0);
  AddResultRecord(0, "a", "n", 1, 0, 0, 0, 0, MARK_FILTERED, 0);
  AddResultRecord(0, "a", "n", 1, 0, 0, 0, 0, MARK_QUEUED, 0);
  OpenTab(4, RS_BROWSE);
  FillBrowseSlot(4, {{"f", NONE_INDEX}}, {{"x", 1, 0}, {"y", 1, 0}});
  // Queued so that record 1 has a colour of its own. The folder row with the same number under
  // FOLDER_ROW_TAG must stay black and not pick up this mark.
  resultSlots[4].records[1].mark = MARK_QUEUED;
  // From here on the tab of slot 7 is the selected one. The rows of slots 0 and 4 are still
  // coloured below, so the slot is found by the list that sends the notification and not by the
  // current tab, as it is in sorting.
  OpenTab(7, RS_BROWSE);  // no records yet

  // NONE is a value that no row colour uses. It goes in as the text colour and comes back when the
  // answer leaves the colour alone.
  const COLORREF NONE = 0x12345678, BLACK = RGB(0, 0, 0), FILTERED = RGB(0, 128, 255), QUEUED = RGB(0, 0, 255);
  struct Case {
    const char* what;
    HWND list;
    DWORD stage;
    u32 param;
    LRESULT answer;
    COLORREF colour;
  } cases[] = {
      {"server list", serverListView, CDDS_PREPAINT, 0, CDRF_NOTIFYITEMDRAW, NONE},
      {"server row", serverListView, CDDS_ITEMPREPAINT, 0, CDRF_NEWFONT, BLACK},
      {"marked server row", serverListView, CDDS_ITEMPREPAINT, 1, CDRF_NEWFONT, FILTERED},
      {"server row out of range", serverListView, CDDS_ITEMPREPAINT, 2, CDRF_NEWFONT, BLACK},
      {"server post-paint", serverListView, CDDS_ITEMPOSTPAINT, 1, 0, NONE},
      {"search list", resultLists[0], CDDS_PREPAINT, 0, CDRF_NOTIFYITEMDRAW, NONE},
      {"search row", resultLists[0], CDDS_ITEMPREPAINT, 0, CDRF_NEWFONT, BLACK},
      {"filtered search row", resultLists[0], CDDS_ITEMPREPAINT, 1, CDRF_NEWFONT, FILTERED},
      {"queued search row", resultLists[0], CDDS_ITEMPREPAINT, 2, CDRF_NEWFONT, QUEUED},
      {"search row out of range", resultLists[0], CDDS_ITEMPREPAINT, 3, CDRF_NEWFONT, BLACK},
      {"queued browse row", browseLists[4], CDDS_ITEMPREPAINT, 1, CDRF_NEWFONT, QUEUED},
      {"folder row", browseLists[4], CDDS_ITEMPREPAINT, FOLDER_ROW_TAG + 1, CDRF_NEWFONT, BLACK},
      {"browse post-paint", browseLists[4], CDDS_ITEMPOSTPAINT, 1, 0, NONE},
      {"slot without records", browseLists[7], CDDS_PREPAINT, 0, 0, NONE},
      {"slot without records, row", browseLists[7], CDDS_ITEMPREPAINT, 0, 0, NONE},
      {"slot not in use", resultLists[3], CDDS_PREPAINT, 0, 0, NONE},
      {"other sender", friendListView, CDDS_PREPAINT, 0, 0, NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COLORREF text = NONE;
    EXPECT_EQ(CustomDraw(c.list, c.stage, c.param, &text), c.answer);
    EXPECT_EQ(text, c.colour);
  }
}

TEST_F(ListsTest, TransferListsAnswerEachDrawingStage) {
  PutDownload(4, "kim", "a.avi", DS_TRANSFERRING);
  // Record 4 is shown in row 0, so its number and its row differ. Painting is told the record
  // number as item data and has to look the row up; for a number no row shows, it gives up with a
  // different answer.
  PutRow(downloadListView, 4, "kim");
  PutUpload(9, "lee", "b.avi", US_TRANSFERRING);
  PutRow(uploadListView, 9, "lee");
  struct Case {
    HWND list;
    DWORD stage;
    u32 param;
    LRESULT answer;
  } cases[] = {
      {downloadListView, CDDS_PREPAINT, 0, CDRF_NOTIFYITEMDRAW},
      {downloadListView, CDDS_ITEMPREPAINT, 4, CDRF_NOTIFYPOSTPAINT},
      {downloadListView, CDDS_ITEMPOSTPAINT, 4, CDRF_DODEFAULT},
      {downloadListView, CDDS_ITEMPOSTPAINT, 5, CDRF_NOTIFYPOSTPAINT},  // no row shows record 5
      {downloadListView, CDDS_ITEMPOSTPAINT, 0xFFFFFFFF, CDRF_NOTIFYPOSTPAINT},
      {downloadListView, CDDS_POSTPAINT, 0, CDRF_DODEFAULT},
      {uploadListView, CDDS_PREPAINT, 0, CDRF_NOTIFYITEMDRAW},
      {uploadListView, CDDS_ITEMPREPAINT, 9, CDRF_NOTIFYPOSTPAINT},
      {uploadListView, CDDS_ITEMPOSTPAINT, 9, CDRF_DODEFAULT},
      {uploadListView, CDDS_ITEMPOSTPAINT, 4, CDRF_NOTIFYPOSTPAINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.list == downloadListView ? "download " : "upload ") << c.stage << " "
                                    << c.param);
    EXPECT_EQ(CustomDraw(c.list, c.stage, c.param), c.answer);
  }
}

// The list painted on screen, through its own custom draw; the pixels read back.
TEST_F(ListsTest, ProgressBarIsDrawnInThePercentColumn) {
  PutDownload(2, "kim", "a.avi", DS_TRANSFERRING).fileSize = 1000;
  // 370 of 1000 makes 37 percent, the figure the bar's width is worked out from below.
  records.downloads[2].received = 370;
  PutDownload(3, "kim", "b.avi", DS_TRANSFERRING).fileSize = 0;  // empty bar, "0%"
  PutRow(downloadListView, 2, "kim");
  PutRow(downloadListView, 3, "kim");
  // GetPixel reads what is really on screen, so the window has to be visible and on top.
  SetWindowPos(mainWindow, HWND_TOP, 0, 0, 810, 600, SWP_SHOWWINDOW);
  // RDW_UPDATENOW has the list painted before the call returns. Without it the pixels could be
  // read before the bar is there.
  RedrawWindow(downloadListView, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  HDC dc = GetDC(downloadListView);
  RECT c = PercentCell(0);
  RECT header = {};
  GetWindowRect(reinterpret_cast<HWND>(SendMessageA(downloadListView, LVM_GETHEADER, 0, 0)), &header);
  // The header's rectangle comes in screen coordinates; it is brought into those of the list, to
  // be compared with the cell.
  MapWindowPoints(nullptr, downloadListView, reinterpret_cast<POINT*>(&header), 2);
  ASSERT_GE(c.top, header.bottom) << "the first row should lie below the header";
  int middle = (c.top + c.bottom) / 2;
  // The outline takes one pixel on each side, hence the 2. In a cell 60 pixels wide the bar would
  // be 58 * 37 / 100 = 21 pixels, rounded down.
  int width = (c.right - c.left - 2) * 37 / 100;
  EXPECT_EQ(GetPixel(dc, c.left, middle), RGB(0, 0, 0));               // outline
  // Inverting turns each channel into 255 minus itself, so a fill of 156, 154, 0 shows as 99, 101,
  // 255.
  EXPECT_EQ(GetPixel(dc, c.left + 2, middle), INVERTED_FILL);          // bar
  EXPECT_EQ(GetPixel(dc, c.left + width - 1, c.top + 2), INVERTED_FILL);
  // Looks near the cell's top, as the percent text may cross the middle.
  EXPECT_EQ(GetPixel(dc, c.left + width + 2, c.top + 2), RGB(255, 255, 255));  // past the bar
  // The second row has a file size of 0. The percentage must not be divided by it; the outline is
  // drawn and the inside stays white.
  RECT empty = PercentCell(1);
  EXPECT_EQ(GetPixel(dc, empty.left, (empty.top + empty.bottom) / 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, empty.left + 2, empty.top + 2), RGB(255, 255, 255));
  ReleaseDC(downloadListView, dc);
}

// The first row starts right at the header's bottom, whatever the font makes of
// the header's height; a cell above that bottom lies under the header and gets no
// bar, which would paint over the header.
TEST_F(ListsTest, ProgressBarFollowsTheHeadersRealHeight) {
  PutDownload(2, "kim", "a.avi", DS_TRANSFERRING).fileSize = 100;
  records.downloads[2].received = 50;
  // Enough further rows to let the list scroll, which the second half of each round needs.
  for (u32 i = 3; i < 40; ++i) PutDownload(i, "kim", "b.avi", DS_TRANSFERRING).fileSize = 100;
  PutRow(downloadListView, 2, "kim");
  for (u32 i = 3; i < 40; ++i) PutRow(downloadListView, i, "kim");
  SetWindowPos(mainWindow, HWND_TOP, 0, 0, 810, 600, SWP_SHOWWINDOW);
  HWND header = reinterpret_cast<HWND>(SendMessageA(downloadListView, LVM_GETHEADER, 0, 0));
  ASSERT_TRUE(header);
  // Fonts of several sizes give headers above and below 16 pixels.
  for (int height : {8, 10, 12, 16}) {
    SCOPED_TRACE(testing::Message() << "font height " << height);
    HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    SendMessageA(downloadListView, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The round before left the list scrolled down, so the first row is brought back into view.
    SendMessageA(downloadListView, LVM_ENSUREVISIBLE, 0, FALSE);
    RedrawWindow(downloadListView, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT headerRect = {};
    GetWindowRect(header, &headerRect);
    MapWindowPoints(nullptr, downloadListView, reinterpret_cast<POINT*>(&headerRect), 2);
    RECT c = PercentCell(0);
    EXPECT_EQ(c.top, headerRect.bottom);
    HDC dc = GetDC(downloadListView);
    EXPECT_EQ(GetPixel(dc, c.left + 2, (c.top + c.bottom) / 2), INVERTED_FILL) << "header bottom " << c.top;
    ReleaseDC(downloadListView, dc);

    // Scrolled down by a few rows, the first row's cell lies above the header's
    // bottom: asked to draw it, the list leaves the header as it is.
    SendMessageA(downloadListView, LVM_SCROLL, 0, (c.bottom - c.top) * 3);
    // Finishes the painting that scrolling caused. Otherwise the pixel could change between the
    // two reads for a reason other than the draw being tested.
    UpdateWindow(downloadListView);
    RECT hidden = PercentCell(0);
    ASSERT_LT(hidden.top, headerRect.bottom);
    dc = GetDC(downloadListView);
    // A point in the percent column, two pixels above the header's bottom edge, which is where a
    // bar drawn for the hidden row could show.
    const int x = hidden.left + 2, y = headerRect.bottom - 2;
    COLORREF before = GetPixel(dc, x, y);
    CustomDraw(downloadListView, CDDS_ITEMPOSTPAINT, 2);
    EXPECT_EQ(GetPixel(dc, x, y), before);
    ReleaseDC(downloadListView, dc);
    // The list does not own the font it is given, so it has to let go of it before the font is
    // deleted.
    SendMessageA(downloadListView, WM_SETFONT, 0, FALSE);
    DeleteObject(font);
  }
}

// ---- menus ----

TEST_F(ListsTest, MenuResourcesHoldTheirItems) {
  using Items = std::vector<std::pair<UINT, std::string>>;
  struct Case {
    u32 menu;
    Items items;
  } cases[] = {
      {IDM_RESULT_LIST,
       {{40008, "다운로드 (&D)"}, {40038, "폴더지정 받기 (&R)"}, {0, ""}, {40021, "서버로 접속하기  (&S)"},
        {40025, "친구추가 (&F)"}}},
      {IDM_DOWNLOAD_LIST,
       {{40010, "목록에서 삭제 (&D)"}, {40011, "전송중지 (&S)"}, {40012, "재전송 (&R)"}, {0, ""},
        {40013, "다운로드 폴더열기 (&O)"}, {40019, "서버로 접속하기 (&C)"}, {40024, "친구추가 (&F)"}}},
      {IDM_UPLOAD_LIST,
       {{40015, "목록에서 삭제 (&D)"}, {40014, "전송중지 (&S)"}, {0, ""}, {40009, "서버로 접속하기 (&C)"},
        {40026, "친구추가 (&F)"}}},
      {IDM_SERVER_LIST, {{40017, "접속하기 (&C)"}, {0, ""}, {40022, "친구추가 (&F)"}}},
      {IDM_BROWSE_FILES,
       {{40018, "다운로드 (&D)"}, {40037, "폴더지정 받기 (&R)"}, {0, ""}, {40023, "친구추가 (&F)"}}},
      {IDM_FRIEND_LIST, {{40027, "접속하기 (&C)"}, {40028, "삭제하기 (&D)"}}},
      {IDM_FOLDER_TREE,
       {{40029, "폴더채로 받기 (&A)"}, {40030, "폴더에 있는 파일만 받기 (&D)"}, {40040, "폴더지정 받기 (&R)"},
        {0, ""}, {40039, "친구추가 (&F)"}}},
      {IDM_BROWSE_FOLDERS,
       {{40033, "폴더열기 (&O)"}, {0, ""}, {40034, "폴더채로 받기 (&A)"}, {40035, "폴더에 있는 파일만 받기 (&D)"},
        {40041, "폴더지정 받기 (&R)"}, {0, ""}, {40036, "친구추가 (&F)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    HMENU menu = LoadMenuA(moduleInstance, MAKEINTRESOURCEA(c.menu));
    ASSERT_TRUE(menu);
    // Each resource is a menu bar with a single entry. The popup that gets shown is its submenu 0,
    // and the items listed above are in there.
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    Items seen;
    for (const MenuItemSeen& item : ReadMenu(GetSubMenu(menu, 0))) {
      // Nothing is grey in the resource itself; greying happens when a menu is shown, depending on
      // the download folder.
      EXPECT_FALSE(item.grayed) << item.text;
      seen.push_back({item.id, item.text});
    }
    EXPECT_EQ(seen, c.items);
    DestroyMenu(menu);
  }
}

TEST_F(ListsTest, PlainListsShowTheirMenuOnlyWithASelection) {
  struct Case {
    HWND list;
    void (*show)();
    u32 menu;
  } cases[] = {
      {serverListView, ShowServerListMenu, IDM_SERVER_LIST},
      {friendListView, ShowFriendListMenu, IDM_FRIEND_LIST},
      {downloadListView, ShowDownloadListMenu, IDM_DOWNLOAD_LIST},
      {uploadListView, ShowUploadListMenu, IDM_UPLOAD_LIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    SetRows(c.list, {0, 1, 2});
    menusSeen.clear();
    c.show();
    EXPECT_TRUE(menusSeen.empty());
    Select(c.list, {1});
    c.show();
    ASSERT_EQ(menusSeen.size(), 1u);
    EXPECT_EQ(menusSeen[0].menuId, c.menu);
    for (const MenuItemSeen& item : menusSeen[0].items) EXPECT_FALSE(item.grayed) << item.text;
  }
}

TEST_F(ListsTest, ResultListMenuNeedsASlotAndASelection) {
  SetRows(resultLists[2], {0, 1});
  Select(resultLists[2], {0, 1});
  // The list has rows and a selection, but the selected tab belongs to no slot, so there is no
  // list to show a menu for.
  ShowResultListMenu();  // no result tab in front
  EXPECT_TRUE(menusSeen.empty());
  OpenTab(2, RS_SEARCH);
  ASSERT_EQ(AllocResultRecords(2, 4), 1);
  AddResultRecord(2, "a", "n", 2048, 0, 0, 0, 0, 0, 0);
  AddResultRecord(2, "a", "n", 1024, 0, 0, 0, 0, 0, 0);
  Select(resultLists[2], {});
  ShowResultListMenu();
  EXPECT_TRUE(menusSeen.empty());
  EXPECT_EQ(WindowText(selectionLabel), " 0 (0Kb)      ");
  Select(resultLists[2], {0, 1});
  ShowResultListMenu();
  ASSERT_EQ(menusSeen.size(), 1u);
  EXPECT_EQ(menusSeen[0].menuId, static_cast<u32>(IDM_RESULT_LIST));
  // The two files have 2048 and 1024 bytes: 3072 / 1024 = 3Kb.
  EXPECT_EQ(WindowText(selectionLabel), " 2 (3Kb)      ");  // refreshed first
}

TEST_F(ListsTest, BrowseListMenuFollowsTheKindOfSelection) {
  OpenTab(5, RS_BROWSE);
  FillBrowseSlot(5, {{"top", NONE_INDEX}, {"a", 0}, {"b", 0}}, {{"x.avi", 1, 0}, {"y.avi", 1, 0}});
  // Lists "top" as four rows: the folders a and b in rows 0 and 1, then the files in rows 2 and 3.
  // The cases select by these row numbers; one file in the selection, as in {0, 2}, is enough to
  // get the file menu.
  ListBrowseFolder(5, 0);
  ASSERT_EQ(resultSlots[5].folderRowCount, 2u);
  struct Case {
    std::vector<int> selected;
    u32 menu;  // 0 none
  } cases[] = {{{}, 0}, {{0}, IDM_BROWSE_FOLDERS}, {{0, 1}, IDM_BROWSE_FOLDERS}, {{0, 2}, IDM_BROWSE_FILES},
               {{3}, IDM_BROWSE_FILES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.selected));
    Select(browseLists[5], c.selected);
    menusSeen.clear();
    ShowBrowseListMenu();
    if (!c.menu) {
      EXPECT_TRUE(menusSeen.empty());
      continue;
    }
    ASSERT_EQ(menusSeen.size(), 1u);
    EXPECT_EQ(menusSeen[0].menuId, c.menu);
  }
}

TEST_F(ListsTest, ChosenFolderItemsAreGrayedWithoutADownloadFolder) {
  TempDir dir;
  OpenTab(5, RS_BROWSE);
  FillBrowseSlot(5, {{"top", NONE_INDEX}, {"a", 0}}, {{"x.avi", 1, 0}});
  ListBrowseFolder(5, 0);
  FillTree(5);
  const std::string missing = dir.path() + "\\gone";
  // No folder set, one that does not exist, and one that does. The first two must grey the item
  // alike.
  for (const std::string& folder : {std::string(), missing, dir.path()}) {
    SCOPED_TRACE(folder);
    CopyText(settings.downloadFolder, folder.c_str());
    bool exists = folder == dir.path();
    menusSeen.clear();
    // Row 0 is the folder "a" and row 1 the file, so the two calls bring up the folder menu and
    // the file menu in turn.
    Select(browseLists[5], {0});
    ShowBrowseListMenu();
    Select(browseLists[5], {1});
    ShowBrowseListMenu();
    // The folder tree's menu on the folder item.
    PointAtTreeItem(5, 0);
    ShowFolderTreeMenu(5);
    ASSERT_EQ(menusSeen.size(), 3u);
    for (const MenuSeen& m : menusSeen)
      for (const MenuItemSeen& item : m.items)
        EXPECT_EQ(item.grayed, !exists && item.text == "폴더지정 받기 (&R)") << m.menuId << " " << item.text;
  }
  // The search list's menu too.
  settings.downloadFolder[0] = 0;
  OpenTab(1, RS_SEARCH);
  ASSERT_EQ(AllocResultRecords(1, 2), 1);
  AddResultRecord(1, "a", "n", 1, 0, 0, 0, 0, 0, 0);
  SetRows(resultLists[1], {0});
  Select(resultLists[1], {0});
  menusSeen.clear();
  ShowResultListMenu();
  ASSERT_EQ(menusSeen.size(), 1u);
  // Item 1 is the download into a chosen folder, item 0 the plain download, which stays available
  // without a folder.
  EXPECT_TRUE(menusSeen[0].items[1].grayed);
  EXPECT_FALSE(menusSeen[0].items[0].grayed);
}

TEST_F(ListsTest, FolderTreeMenuTakesTheFolderUnderTheCursor) {
  OpenTab(3, RS_BROWSE);
  FillBrowseSlot(3, {{"music", NONE_INDEX}, {"video", NONE_INDEX}}, {{"x.avi", 1, 1}});
  FillTree(3);
  ChooseInTree(3, 1);  // "video" selected
  HWND tree = folderTrees[3];
  auto pointAt = [&](u32 data) { PointAtTreeItem(3, data); };
  auto rightClick = [&] {
    // A right-click notification carries no position, so the handler asks `readCursor`. `pointer`
    // has to be set before this is called.
    NMHDR n = {tree, 0, static_cast<UINT>(NM_RCLICK)};
    Notify(&n);
  };
  // A folder that is not the selected one.
  pointAt(0);
  rightClick();
  ASSERT_EQ(menusSeen.size(), 1u);
  EXPECT_EQ(menusSeen[0].menuId, static_cast<u32>(IDM_FOLDER_TREE));
  EXPECT_EQ(treeMenuFolder, 0u);
  // A right click takes the folder under the cursor for the menu but leaves the tree's selection
  // where it was, on "video".
  EXPECT_EQ(TreeItem(3, 1), reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
  // "모든파일": no menu, no folder.
  menusSeen.clear();
  pointAt(ALL_FILES_ITEM);
  rightClick();
  EXPECT_TRUE(menusSeen.empty());
  EXPECT_EQ(treeMenuFolder, NONE_INDEX);
  // Empty space below the items resets the folder.
  treeMenuFolder = 1;
  POINT below = {20, 290};
  ClientToScreen(tree, &below);
  pointer = below;
  rightClick();
  EXPECT_TRUE(menusSeen.empty());
  EXPECT_EQ(treeMenuFolder, NONE_INDEX);
  // A tree of a slot not in use sends nothing on.
  treeMenuFolder = 1;
  // Slot 4 has no tab. The folder set just above must survive, which shows that the click was
  // dropped before the menu code could reset it.
  NMHDR other = {folderTrees[4], 0, static_cast<UINT>(NM_RCLICK)};
  Notify(&other);
  EXPECT_EQ(treeMenuFolder, 1u);
}

TEST_F(ListsTest, RealPopupIsTrackedAndCancelled) {
  // Windows registers its popup menus under the class atom 32768, which is 0x8000. FindWindowA
  // accepts the atom in place of a class name.
  static const char* const MENU_CLASS = MAKEINTATOM(0x8000);
  menuTracker = TrackMenuAtCursor;
  SetWindowPos(mainWindow, HWND_TOP, 0, 0, 810, 600, SWP_SHOWWINDOW);
  SetRows(friendListView, {0});
  Select(friendListView, {0});
  SetCursorPos(200, 200);
  // Starts at -1 for "not read yet", so that a menu with no items would still count as read.
  // Atomic because the watcher thread writes it and the test reads it.
  std::atomic<int> items{-1};
  std::atomic<bool> done{false};
  // The real menu blocks ShowFriendListMenu until it is closed, so a second thread has to read it
  // and close it.
  std::thread watcher([&] {
    // Never leaves the menu waiting: it is cancelled once read, and after a while
    // also when it could not be read or was never seen.
    for (int i = 0; !done && i < 3000; ++i) {
      HWND popup = FindWindowA(MENU_CLASS, nullptr);
      bool shown = popup && IsWindowVisible(popup);
      if (shown && items < 0) {
        DWORD_PTR menu = 0;
        // MN_GETHMENU asks the popup window for its menu handle. The timeout keeps the watcher
        // from hanging if the window's thread does not answer.
        if (SendMessageTimeoutA(popup, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 1000, &menu) && menu)
          items = GetMenuItemCount(reinterpret_cast<HMENU>(menu));
      }
      // With 10 ms a round, closing starts as soon as the items are read, or after about 3 seconds
      // if they could not be. It is repeated each round until `done` is set.
      if (items >= 0 || i > 300) {
        EndMenu();
        // EndMenu acts for the thread that calls it, so the Escape key is posted to the popup
        // itself, whose loop runs on the test's thread.
        if (shown) PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
      }
      Sleep(10);
    }
  });
  ShowFriendListMenu();
  // Tells the watcher to stop once the menu has closed. The join must come before the locals go
  // out of scope, as the thread uses them by reference.
  done = true;
  watcher.join();
  EXPECT_EQ(items.load(), 2);
  EXPECT_FALSE(IsWindowVisible(FindWindowA(MENU_CLASS, nullptr)));
}

// ---- Ctrl+A and clicks ----

class ControlKey {
 public:
  // Holds the Control key down for as long as the object lives. The destructor releases it even
  // when an ASSERT leaves the test early; otherwise the key would stay down for the whole desktop.
  ControlKey() { Send(0); }
  ~ControlKey() { Send(KEYEVENTF_KEYUP); }

 private:
  static void Send(DWORD flags) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = VK_CONTROL;
    in.ki.dwFlags = flags;
    SendInput(1, &in, sizeof in);
  }
};

TEST_F(ListsTest, ControlASelectsEveryRow) {
  OpenTab(2, RS_SEARCH);
  ASSERT_EQ(AllocResultRecords(2, 4), 1);
  for (int i = 0; i < 3; ++i) AddResultRecord(2, "a", "n", 1024, 0, 0, 0, 0, 0, 0);
  SetRows(resultLists[2], {0, 1, 2});
  SetRows(downloadListView, {5, 6, 7, 8});
  SetRows(uploadListView, {1, 2});
  SetWindowTextA(selectionLabel, "label");

  // Without Control, or with another key: nothing.
  SelectAllResults('A');
  SelectAllDownloads('A');
  EXPECT_TRUE(SelectedRows(resultLists[2]).empty());
  EXPECT_TRUE(SelectedRows(downloadListView).empty());
  EXPECT_EQ(WindowText(selectionLabel), "label");
  {
    ControlKey control;
    ASSERT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000) << "the Control key could not be pressed";
    SelectAllResults('B');
    // The argument is a virtual key code, and the A key's code equals the capital letter. A small
    // 'a' is the code of a different key.
    SelectAllDownloads('a');
    EXPECT_TRUE(SelectedRows(resultLists[2]).empty());
    EXPECT_TRUE(SelectedRows(downloadListView).empty());

    SelectAllDownloads('A');
    EXPECT_EQ(SelectedRows(downloadListView), (std::vector<int>{0, 1, 2, 3}));
    // The focus goes to the last row, not the first.
    EXPECT_EQ(FocusedRow(downloadListView), 3);
    SelectAllUploads('A');
    EXPECT_EQ(SelectedRows(uploadListView), (std::vector<int>{0, 1}));
    EXPECT_EQ(WindowText(selectionLabel), "label");  // no label for the transfer lists

    SelectAllResults('A');
    EXPECT_EQ(SelectedRows(resultLists[2]), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(FocusedRow(resultLists[2]), 2);
    EXPECT_EQ(WindowText(selectionLabel), " 3 (3Kb)      ");
  }

  OpenTab(6, RS_BROWSE);
  FillBrowseSlot(6, {{"top", NONE_INDEX}, {"d", 0}}, {{"x", 2048, 0}});
  ListBrowseFolder(6, 0);
  {
    ControlKey control;
    SelectAllBrowseFiles('A');
  }
  // Row 0 is the folder "d" and row 1 the file, and both are selected. The label counts the file
  // alone: 1 with 2048 bytes, or 2Kb.
  EXPECT_EQ(SelectedRows(browseLists[6]), (std::vector<int>{0, 1}));
  EXPECT_EQ(WindowText(selectionLabel), " 1 (2Kb)      ");
}

TEST_F(ListsTest, LeftClickRefreshesTheSelectionLabel) {
  OpenTab(2, RS_SEARCH);
  ASSERT_EQ(AllocResultRecords(2, 4), 1);
  AddResultRecord(2, "a", "n", 4096, 0, 0, 0, 0, 0, 0);
  SetRows(resultLists[2], {0});
  Select(resultLists[2], {0});  // a keyboard move, say: the label stays
  EXPECT_EQ(WindowText(selectionLabel), " 0 (0Kb)      ");
  // Works the label out from the current selection: one record of 4096 bytes gives 4Kb. Changing
  // the selection by message did not do so.
  OnResultListClick();
  EXPECT_EQ(WindowText(selectionLabel), " 1 (4Kb)      ");
}

TEST_F(ListsTest, StartUpClearsTheTreeMenuFolder) {
  treeMenuFolder = 3;
  ClearFolderTreeChoice();
  EXPECT_EQ(treeMenuFolder, NONE_INDEX);
}

}  // namespace
