// Tab switching: the controls each page and result tab shows, the tab-to-slot map,
// and the count and selection labels of the result tabs.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "client/engine/browse_views.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/pages.h"
#include "client/ui/ui_handlers.h"
#include "pages_fixture.h"

namespace {

// Checks which controls are on show after a tab switch and what the two labels of the result tabs
// say. The fixture creates the page controls and gives each window a name, so a page can be
// compared as a set of names and a failure tells which control is wrong. A result tab is tied to
// its slot in both directions, through tabSlotMap and the slot's tabNumber, and the tests set both
// before they select a tab. Selecting means moving the tab control and then calling the
// notification handler, because the message alone does not trigger it.
const u64 GIB = 1073741824ull;

// The controls go into the interface's globals, as the page code expects, and also into names_
// under a readable name. A control that is created but not named is invisible to Shown, so a new
// page control needs a name here to be covered.
class PagesTest : public PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    HWND t = tabControl;
    // The search edit is a child of the main window, not of the tab control like the page
    // controls.
    searchEdit.Create(mainWindow, moduleInstance, 10, 1, 120, 20, 0, 0);
    Name(searchEdit.window, "searchEdit");
    // Page 0 (the portal view does not exist here).
    Name(backButton = Button("뒤로"), "back");
    Name(forwardButton = Button("앞으로"), "forward");
    Name(stopButton = Button("정지"), "stop");
    Name(homeButton = Button("홈"), "home");
    Name(refreshButton = Button("새로고침"), "refresh");
    // Page 1.
    Name(serverListView = List({"ID"}), "serverList");
    Name(categoryListView = List({"종류"}), "categoryList");
    Name(friendListView = List({"친구리스트"}), "friendList");
    Name(titleSearchButton = Button("서버제목에서검색"), "titleSearch");
    Name(reloadListButton = Button("목록새로받기"), "reloadList");
    Name(ownServerButton = Button("내서버접속하기"), "ownServer");
    Name(idCombo = Child(t, "combobox", CBS_DROPDOWN, 400, 29, 96, 200), "idCombo");
    Name(browseByIdButton = Button("아이디로접속하기"), "browseById");
    Edit(serverFilterEdit, "serverFilter");
    // Page 2: frames, notes, marks, check boxes and a combobox with no handle of
    // their own, and the folder and title edits.
    Name(Child(t, "button", BS_GROUPBOX, 10, 50, 336, 195, "경고"), "warningFrame");
    Name(Child(t, "static", SS_LEFT, 16, 70, 324, 150, "  Pindo은"), "warningText");
    Name(Child(t, "static", SS_ICON, 12, 66, 16, 16), "warningMark");
    Name(Child(t, "button", BS_CHECKBOX, 401, 169, 18, 18), "share2Check");
    Name(Child(t, "combobox", CBS_DROPDOWNLIST, 396, 300, 80, 200), "categoryCombo");
    Name(Child(t, "button", BS_OWNERDRAW, 370, 399, 100, 22, "서버시작"), "startServer");
    Edit(downloadFolderEdit, "downloadFolder");
    Edit(shareFolder1Edit, "shareFolder1");
    Edit(shareFolder2Edit, "shareFolder2");
    Edit(shareFolder3Edit, "shareFolder3");
    Edit(serverTitleEdit, "serverTitle");
    // Pages 3 and 4 (the lists come from the fixture).
    Name(downloadListView, "downloadList");
    Name(removeFinishedButton = Button("완료된파일삭제"), "removeFinished");
    Name(openDownloadFolderButton = Button("다운로드폴더열기"), "openDownloadFolder");
    Name(uploadListView, "uploadList");
    Name(clearUploadsButton = Button("리스트삭제(전송중인파일제외)"), "clearUploads");
    // The result tabs.
    for (u32 i = 0; i < RESULT_SLOTS; ++i) {
      // The slot number is part of the name, so showing the list of a wrong slot fails as result3
      // instead of result2, for example.
      Name(resultLists[i] = List({"ID", "파일이름", "확장자", "크기", "Ping"}), "result" + std::to_string(i));
      Name(browseLists[i] = List({"파일이름", "확장자", "크기"}), "browse" + std::to_string(i));
      Name(folderTrees[i] = Child(t, WC_TREEVIEWA, 0, 4, 58, 200, 300), "tree" + std::to_string(i));
    }
    Edit(resultFilterEdit, "resultFilter");
    Edit(browseFilterEdit, "browseFilter");
    Name(resultFilterButton = Button("결과내검색"), "resultFilterButton");
    Name(browseFilterButton = Button("파일에서검색"), "browseFilterButton");
    Name(refreshListButton = Button("리스트새로고침"), "refreshList");
    Name(countLabel = Child(t, "static", SS_LEFT, 566, 34, 42, 12, " 0      "), "countLabel");
    Name(countIcon = Child(t, "static", SS_ICON, 550, 31, 16, 16), "countIcon");
    Name(selectionLabel = Child(t, "static", SS_LEFT, 636, 34, 120, 12, " 0 (0Kb)      "), "selectionLabel");
    Name(selectionIcon = Child(t, "static", SS_ICON, 620, 31, 16, 16), "selectionIcon");
    // With the tour off, selecting the settings page in a test does not move the tour; the tour
    // test switches it on itself.
    settings.tourState = TOUR_OFF;
    tourStep = 0;
  }

  void Name(HWND w, const std::string& name) { names_[w] = name; }
  HWND Button(const char* text) { return Child(tabControl, "button", BS_OWNERDRAW, 10, 29, 80, 22, text); }
  void Edit(EditBox& e, const std::string& name) {
    e.Create(tabControl, moduleInstance, 10, 30, 120, 20, ES_AUTOHSCROLL, 0);
    Name(e.window, name);
  }

  // Puts every named control on show, so that what a switch hides is seen.
  void ShowAll() {
    // Without this a control that a switch forgets to hide could go unnoticed, because it might
    // have been hidden already.
    for (auto& [w, name] : names_) ShowWindow(w, SW_SHOW);
  }
  // The named page controls on show (the search edit belongs to no page).
  std::set<std::string> Shown() {
    std::set<std::string> out;
    for (auto& [w, name] : names_)
      if (name != "searchEdit" && Visible(w)) out.insert(name);
    return out;
  }

  // Opens a result tab for slot k as the opening commands do; its tab index.
  int OpenTab(u32 k, u32 mode) {
    // The map is indexed from the first result tab: the first call with slot 2 gets tab 5, writes
    // 2 into entry 0 and stores 0 as the slot's tabNumber. Both sides must agree, since the page
    // code goes from tab to slot and the slot refers back to its tab.
    int tab = AppendTab("word     ");
    tabSlotMap[tab - FIRST_RESULT_TAB] = k;
    resultSlots[k].tabNumber = static_cast<u32>(tab) - FIRST_RESULT_TAB;
    resultSlots[k].mode = mode;
    return tab;
  }
  void Select(int tab) {
    // TCM_SETCURSEL changes the tab without sending TCN_SELCHANGE, so the notification a user's
    // click would cause is built and passed on by hand.
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    NMHDR n = {tabControl, 0, static_cast<UINT>(TCN_SELCHANGE)};
    OnMainNotify(&n);
  }

  // Rows of a result or browse list: folder rows carry FOLDER_ROW_TAG + folder,
  // file rows their record index, with the record's size.
  void FillList(u32 k, HWND list, u32 folders, std::vector<u64> sizes) {
    // Makes room for 64 records, which bounds the sizes a case can list. An ASSERT that fails in
    // here leaves only this helper, not the test that called it.
    ASSERT_EQ(AllocResultRecords(k, 64), 1);
    for (u32 f = 0; f < folders; ++f) Row(list, FOLDER_ROW_TAG + f);
    // The list itself does not tell folders from files by count, so the slot has to know how many
    // of its rows are folders.
    resultSlots[k].folderRowCount = folders;
    for (u64 size : sizes) {
      // The index returned here becomes the row's parameter, which is how a selected row leads to
      // its size.
      int r = AddResultRecord(k, "owner", "file.avi", size, 0, 0, 0, 0, 0, 0);
      ASSERT_GE(r, 0);
      Row(list, static_cast<u32>(r));
    }
  }
  void Row(HWND list, u32 data) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>("row");
    item.lParam = static_cast<LPARAM>(data);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }

  std::map<HWND, std::string> names_;
};

using Names = std::set<std::string>;
const Names settingsPage = {"warningFrame", "warningText", "warningMark", "share2Check", "categoryCombo",
                            "startServer", "downloadFolder", "shareFolder1", "shareFolder2", "shareFolder3",
                            "serverTitle"};
const Names resultShared = {"countLabel", "countIcon", "selectionLabel", "selectionIcon"};

// The first set is taken by value, so the shared constant passed in stays unchanged.
Names Join(Names a, const Names& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace

// Slots 2 and 6 sit in map entries 0 and 1, so code that mixed up slot and map entry would show
// the wrong lists. Before each switch everything is made visible, which tests the hiding as well
// as the showing.
TEST_F(PagesTest, EachTabShowsExactlyItsControls) {
  int searchTab = OpenTab(2, RS_SEARCH);
  int browseTab = OpenTab(6, RS_BROWSE);
  struct Case {
    int tab;
    Names shown;
  } cases[] = {
      {0, {"back", "forward", "stop", "home", "refresh"}},
      {1, {"serverList", "categoryList", "friendList", "serverFilter", "titleSearch", "reloadList", "ownServer",
           "idCombo", "browseById"}},
      {2, settingsPage},
      {3, {"downloadList", "removeFinished", "openDownloadFolder"}},
      {4, {"uploadList", "clearUploads"}},
      {searchTab, Join(resultShared, {"result2", "resultFilter", "resultFilterButton"})},
      {browseTab, Join(resultShared, {"browse6", "tree6", "browseFilter", "browseFilterButton", "refreshList"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tab " << c.tab);
    ShowAll();
    Select(c.tab);
    EXPECT_EQ(Shown(), c.shown);
    // The focus has to end up in the search edit after each switch, whichever page comes to the
    // front.
    EXPECT_EQ(GetFocus(), searchEdit.window);
  }
  // From one result tab to the other, nothing of the first stays.
  Select(searchTab);
  // No ShowAll here: what is visible was put there by the switches themselves, so a control left
  // over from the search tab would appear in the set.
  Select(browseTab);
  // Cases 5 and 6 are the search and the browse tab; a case inserted before them shifts these
  // indexes.
  EXPECT_EQ(Shown(), cases[6].shown);
  Select(searchTab);
  EXPECT_EQ(Shown(), cases[5].shown);
}

// Without a slot the tab has no mode, and the filter controls of both modes stay as they were. The
// lists and trees of all slots and the controls of the fixed pages have to go.
TEST_F(PagesTest, TabWithoutSlotHidesEverySlotAndLeavesTheSharedControls) {
  int tab = AppendTab("gone     ");  // its map entry stays 0xFFFF
  ShowAll();
  Select(tab);
  EXPECT_EQ(Shown(), Join(resultShared, {"resultFilter", "browseFilter", "resultFilterButton", "browseFilterButton",
                                         "refreshList"}));
}

TEST_F(PagesTest, SelectionGoneAfterClosingTheLastTabFallsBackToTheNewLast) {
  int searchTab = OpenTab(2, RS_SEARCH);
  int browseTab = OpenTab(6, RS_BROWSE);
  Select(browseTab);
  // Closing the selected last tab, as the close command does before it shows a page.
  tabSlotMap[browseTab - FIRST_RESULT_TAB] = NONE_INDEX;
  // The map entry and the slot are released before the tab is deleted, so that the page code finds
  // no reference to a tab that no longer exists.
  resultSlots[6].tabNumber = NONE_INDEX;
  SendMessageA(tabControl, TCM_DELETEITEM, static_cast<WPARAM>(browseTab), 0);
  ShowTabPage();
  // Deleting the selected tab 6 leaves the control with no selection, and showing the page must
  // pick tab 5, now the last one.
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), searchTab);
  EXPECT_EQ(Shown(), Join(resultShared, {"result2", "resultFilter", "resultFilterButton"}));
}

TEST_F(PagesTest, TabStripScrollArrowsStayOnEveryPage) {
  // Enough result tabs for a narrow strip to need its arrows.
  MoveWindow(tabControl, 0, 36, 200, 300, FALSE);
  for (u32 k = 0; k < RESULT_SLOTS; ++k) OpenTab(k, RS_SEARCH);
  // The tab control makes these arrows itself, as a child window next to the page controls. Hiding
  // the controls of a page by going through the children must therefore leave this one out.
  HWND arrows = FindWindowExA(tabControl, nullptr, UPDOWN_CLASSA, nullptr);
  ASSERT_TRUE(arrows) << "the tab control made no scroll arrows";
  // Forced on show so that the check depends on the switches alone, not on whether the control has
  // shown its arrows yet.
  ShowWindow(arrows, SW_SHOW);
  for (int tab : {2, 1, 7, 2}) {
    Select(tab);
    EXPECT_TRUE(Visible(arrows)) << "tab " << tab;
  }
}

// The step goes from 0 to 1 only when the settings tour is on, page 2 is opened and the tour has
// not begun. Each other case changes one of these three conditions and expects the step to stay.
TEST_F(PagesTest, SettingsPageMovesTheTourToItsFirstStepOnce) {
  struct Case {
    u32 tourState, stepBefore;
    int page;
    u32 stepAfter;
  } cases[] = {
      {TOUR_SETTINGS, 0, 2, 1},
      {TOUR_SETTINGS, 3, 2, 3},  // later in the tour: not moved back
      {TOUR_SETTINGS, 0, 1, 0},
      {TOUR_SEARCH_HELP, 0, 2, 0},
      {TOUR_OFF, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tourState << " " << c.stepBefore << " page " << c.page);
    settings.tourState = c.tourState;
    tourStep = c.stepBefore;
    Select(c.page);
    EXPECT_EQ(tourStep, c.stepAfter);
  }
}

// The count label gives the file rows, the other the selected files and their total size, rounded
// down. With three folders in front, the selection 0, 2, 4 holds two folders and the second file:
// one file of 2,048 bytes, 2Kb. 2,500 bytes also give 2Kb. 1,048,575 bytes are still 1,023Kb, one
// more byte makes 1Mb. Three gigabytes are 3,221,225,472 bytes, beyond a signed 32-bit number.
TEST_F(PagesTest, LabelsOfSearchAndBrowseTabs) {
  struct Case {
    const char* what;
    u32 mode, folders;
    std::vector<u64> sizes;
    std::vector<int> selected;  // row positions
    const char *count, *selection;
  } cases[] = {
      {"browse: folders skipped", RS_BROWSE, 3, {1, 2048, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 2, 4}, " 10      ",
       " 1 (2Kb)      "},
      {"search: 2,500 bytes", RS_SEARCH, 0, {1000, 1000, 500, 7}, {0, 1, 2}, " 4      ", " 3 (2Kb)      "},
      {"below a kilobyte", RS_SEARCH, 0, {1000}, {0}, " 1      ", " 1 (0Kb)      "},
      {"one byte short of a megabyte", RS_SEARCH, 0, {1048575}, {0}, " 1      ", " 1 (1,023Kb)      "},
      {"exactly a megabyte", RS_SEARCH, 0, {1048576}, {0}, " 1      ", " 1 (1Mb)      "},
      {"three gigabytes", RS_BROWSE, 1, {GIB, GIB, GIB}, {1, 2, 3}, " 3      ", " 3 (3,072Mb)      "},
      {"nothing selected", RS_BROWSE, 2, {5000}, {}, " 1      ", " 0 (0Kb)      "},
      {"folders only", RS_BROWSE, 2, {5000}, {0, 1}, " 1      ", " 0 (0Kb)      "},
      {"empty list", RS_SEARCH, 0, {}, {}, " 0      ", " 0 (0Kb)      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (u32 k = 0; k < RESULT_SLOT_COUNT; ++k) FreeResultSlot(k);
    while (SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0) > 5) SendMessageA(tabControl, TCM_DELETEITEM, 5, 0);
    ClearTabSlotMap();
    // The lists were created once in the set-up and are shared by the cases, so rows from the
    // previous case have to be removed.
    SendMessageA(resultLists[4], LVM_DELETEALLITEMS, 0, 0);
    SendMessageA(browseLists[4], LVM_DELETEALLITEMS, 0, 0);
    // This tab puts slot 1 in front of the tested one. Slot 4 then sits at tab 6, map entry 1, and
    // a label taken from the first result tab would be wrong.
    OpenTab(1, RS_SEARCH);
    int tab = OpenTab(4, c.mode);
    HWND list = c.mode == RS_BROWSE ? browseLists[4] : resultLists[4];
    FillList(4, list, c.folders, c.sizes);
    SelectRows(list, c.selected);
    Select(tab);  // showing the tab writes both labels
    EXPECT_EQ(WindowText(countLabel), c.count);
    EXPECT_EQ(WindowText(selectionLabel), c.selection);
  }
}

// Slot 3 has two files, one of them selected, so code that fell back to some slot would write
// numbers over the marker texts. The total of 100 is tried too, because it refreshes the count
// when a search tab is in front.
TEST_F(PagesTest, LabelsAreLeftAloneWithoutAResultSlotInFront) {
  int searchTab = OpenTab(3, RS_SEARCH);
  FillList(3, resultLists[3], 0, {4096, 4096});
  SelectRows(resultLists[3], {0});
  int emptyTab = AppendTab("gone     ");
  for (int tab : {0, 2, 3, emptyTab}) {
    SCOPED_TRACE(testing::Message() << "tab " << tab);
    // Select is avoided here: its handler would run the page code, and the test wants only the
    // three calls below to have a chance to write the labels.
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    SetWindowTextA(countLabel, "count");
    SetWindowTextA(selectionLabel, "selection");
    UpdateResultCountLabel();
    UpdateSelectionSizeLabel();
    SetSearchProgress(100, 100);
    EXPECT_EQ(WindowText(countLabel), "count");
    EXPECT_EQ(WindowText(selectionLabel), "selection");
  }
  // With the search tab in front, only the end of a search (a total of 100)
  // refreshes the count.
  SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(searchTab), 0);
  SetWindowTextA(countLabel, "count");
  // A total of 3 is a search still under way, so the marker text has to survive; the call with the
  // total 100 then writes the two rows of slot 3.
  SetSearchProgress(1, 3);
  EXPECT_EQ(WindowText(countLabel), "count");
  SetSearchProgress(0, 100);
  EXPECT_EQ(WindowText(countLabel), " 2      ");
}

// Rows 0 to 2 are folders, 3 and 4 are files. The answer is 0 for no selection, 1 for folders only
// and 2 as soon as a file is among the selected rows, so 0, 1, 3 gives 2.
TEST_F(PagesTest, BrowseSelectionKind) {
  OpenTab(5, RS_BROWSE);
  FillList(5, browseLists[5], 3, {100, 200});
  struct Case {
    std::vector<int> selected;
    int kind;
  } cases[] = {{{}, 0}, {{0, 2}, 1}, {{1}, 1}, {{0, 1, 3}, 2}, {{4}, 2}, {{3, 4}, 2}};
  for (const Case& c : cases) {
    SelectRows(browseLists[5], c.selected);
    EXPECT_EQ(GetBrowseSelectionKind(5), c.kind) << testing::PrintToString(c.selected);
  }
  // Slot 8 was not opened in this test and has to answer like an empty selection.
  EXPECT_EQ(GetBrowseSelectionKind(8), 0);
}

TEST_F(PagesTest, StartUpClearsTheMap) {
  // Each entry gets a value that looks like a slot number, so the check fails if the clearing
  // misses one.
  for (u32& e : tabSlotMap) e = 3;
  ClearTabSlotMap();
  for (u32 e : tabSlotMap) EXPECT_EQ(e, 0xFFFFu);
}
