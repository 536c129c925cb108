// The layout at every resize, the splitter of the browse tabs, the close box of the
// result tabs, and what the owner-drawn buttons and tabs show, on a real main window.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/resources/resource.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/layout.h"
#include "client/ui/main_layout.h"
#include "client/ui/main_window.h"
#include "client/ui/owner_draw.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/settings_page.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_ctrl.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_filter_file.h"

namespace {

void DrainMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The main window of a fresh install folder, shown without activation so that
// repaints are recorded; the tick is held.
class LayoutWindow {
 public:
  LayoutWindow() {
    dir_.Write("Pindos.dat", MakeFilterFile("badword\r\n"));
    SetDefaultSettings();
    settings.tourState = TOUR_OFF;
    SaveSettings();
    created_ = CreateMainWindow(GetModuleHandleA(nullptr), SW_SHOWNOACTIVATE, MAIN_WINDOW_CLASS, 810, 600);
    tickReady = 0;
  }
  ~LayoutWindow() {
    if (tabControl) SendMessageA(mainWindow, WM_DESTROY, 0, 0);
    DrainMessages();
    SetWindowLongA(mainWindow, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(DefWindowProcA)));
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
  }
  int created() const { return created_; }
  MessageCapture boxes_;

 private:
  TempDir dir_;
  int created_ = 0;
};

RECT PlaceIn(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
RECT ScreenRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}
RECT ClientRectOf(HWND w) {
  RECT r = {};
  GetClientRect(w, &r);
  return r;
}
int TabCount() { return static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0)); }
int SelectedTab() { return static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)); }
void SelectTab(int tab) {
  SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  ShowTabPage();
}
RECT TabRect(int tab) {
  RECT r = {};
  SendMessageA(tabControl, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&r));
  return r;
}
// The client area of the main window at this size (the outer size follows).
void ResizeClient(int width, int height) {
  RECT outer = ScreenRect(mainWindow), inner = ClientRectOf(mainWindow);
  int dx = (outer.right - outer.left) - inner.right, dy = (outer.bottom - outer.top) - inner.bottom;
  SetWindowPos(mainWindow, nullptr, 0, 0, width + dx, height + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
// The cursor the handlers read.
POINT cursor = {1000, 760};
BOOL WINAPI ReadTestCursor(POINT* at) {
  *at = cursor;
  return TRUE;
}
void CursorAt(int x, int y) { cursor = POINT{x, y}; }

class LayoutTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    readCursor = ReadTestCursor;
    window_ = new LayoutWindow;
  }
  static void TearDownTestSuite() {
    readCursor = GetCursorPos;
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(window_->created(), 1);
    ASSERT_TRUE(tabControl);
    ResizeClient(810, 600);
    SelectTab(0);
  }
  void TearDown() override {
    OnRightButtonDown();
    OnLeftButtonUp();
    ReleaseCapture();
    // Every result tab goes.
    while (TabCount() > static_cast<int>(FIXED_PAGES)) {
      SelectTab(TabCount() - 1);
      CloseCurrentResultTab();
    }
    pressedCloseTab = 0;
    CursorAt(1000, 760);
    OnMouseMove();
    DrainMessages();
  }
  // A browse tab of the id with records, selected; its slot.
  u32 OpenFilledBrowseTab(const char* id) {
    OpenBrowseTab(id);
    u32 slot = GetCurrentResultSlot();
    EXPECT_LT(slot, RESULT_SLOTS);
    if (slot < RESULT_SLOTS) {
      EXPECT_TRUE(AllocResultRecords(slot, 4));
    }
    return slot;
  }
  // A search tab "<word>     " with records, selected; its slot.
  u32 OpenSearchTab(const char* word) {
    int tab = TabCount();
    EXPECT_TRUE(AllocResultSlot(tab, RS_SEARCH, nullptr));
    std::string caption = std::string(word) + "     ";
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = &caption[0];
    SendMessageA(tabControl, TCM_INSERTITEMA, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&item));
    SelectTab(tab);
    return tabSlotMap[tab - FIXED_PAGES];
  }
  static LayoutWindow* window_;
};
LayoutWindow* LayoutTest::window_ = nullptr;

const int ANY = -100000;

struct Place {
  const char* name;
  int x, y, width, height;
};

void ExpectPlace(HWND w, const Place& p) {
  SCOPED_TRACE(p.name);
  ASSERT_TRUE(IsWindow(w));
  RECT r = PlaceIn(w);
  EXPECT_EQ(r.left, p.x);
  EXPECT_EQ(r.top, p.y);
  EXPECT_EQ(r.right - r.left, p.width);
  if (p.height != ANY) {
    EXPECT_EQ(r.bottom - r.top, p.height);
  }
}

}  // namespace

// Sizes one after the other: a large window stretches everything, a low one leaves
// the lists at their last size, one below 100 keeps the bottom strip at 100.
TEST_F(LayoutTest, EveryControlFollowsTheClientSize) {
  ResetBrowseLayout(3);
  HWND portal = portalView->GetSafeHwnd(), banner = bannerView->GetSafeHwnd();
  HWND controls[] = {tabControl,       resultLists[0], resultLists[7], browseLists[3], folderTrees[3],
                     serverListView,   categoryListView, friendListView, downloadListView, uploadListView,
                     portal,           banner,         creditText,     speedIcon,      creditHelpButton};
  struct Step {
    int width, height;
    Place places[15];
  };
  const Step steps[] = {
      {810,
       600,
       {{"tab control", 0, 36, 810, 500},
        {"result list 0", 4, 58, 802, 436},
        {"result list 7", 4, 58, 802, 436},
        {"browse list 3", 260, 58, 546, 436},
        {"folder tree 3", 4, 58, 252, 436},
        {"server list", 144, 58, 550, 436},
        {"category list", 4, 58, 138, 436},
        {"friend list", 696, 58, 110, 436},
        {"download list", 4, 58, 802, 436},
        {"upload list", 4, 58, 802, 436},
        {"portal view", 4, 52, 802, 444},
        {"banner view", 508, 539, 300, 60},
        {"credit text", 35, 554, 300, 12},
        {"credit icon", 17, 551, 16, 16},
        {"credit help", 12, 574, 100, 22}}},
      {1000,
       700,
       {{"tab control", 0, 36, 1000, 600},
        {"result list 0", 4, 58, 992, 536},
        {"result list 7", 4, 58, 992, 536},
        {"browse list 3", 260, 58, 736, 536},
        {"folder tree 3", 4, 58, 252, 536},
        {"server list", 144, 58, 740, 536},
        {"category list", 4, 58, 138, 536},
        {"friend list", 886, 58, 110, 536},
        {"download list", 4, 58, 992, 536},
        {"upload list", 4, 58, 992, 536},
        {"portal view", 4, 52, 992, 544},
        {"banner view", 698, 639, 300, 60},
        {"credit text", 35, 654, 300, 12},
        {"credit icon", 17, 651, 16, 16},
        {"credit help", 12, 674, 100, 22}}},
      // Heights of 164 and less: the lists keep the last size.
      {500,
       140,
       {{"tab control", 0, 36, 500, 40},
        {"result list 0", 4, 58, 992, 536},
        {"result list 7", 4, 58, 992, 536},
        {"browse list 3", 260, 58, 736, 536},
        {"folder tree 3", 4, 58, 252, 536},
        {"server list", 144, 58, 740, 536},
        {"category list", 4, 58, 138, 536},
        {"friend list", 886, 58, 110, 536},
        {"download list", 4, 58, 992, 536},
        {"upload list", 4, 58, 992, 536},
        {"portal view", 4, 52, 992, 544},
        {"banner view", 198, 79, 300, 60},
        {"credit text", 35, 94, 300, 12},
        {"credit icon", 17, 91, 16, 16},
        {"credit help", 12, 114, 100, 22}}},
      // Below 100 the bottom strip stays where it is at 100.
      {400,
       60,
       {{"tab control", 0, 36, 400, ANY},
        {"result list 0", 4, 58, 992, 536},
        {"result list 7", 4, 58, 992, 536},
        {"browse list 3", 260, 58, 736, 536},
        {"folder tree 3", 4, 58, 252, 536},
        {"server list", 144, 58, 740, 536},
        {"category list", 4, 58, 138, 536},
        {"friend list", 886, 58, 110, 536},
        {"download list", 4, 58, 992, 536},
        {"upload list", 4, 58, 992, 536},
        {"portal view", 4, 52, 992, 544},
        {"banner view", 98, 39, 300, 60},
        {"credit text", 35, 54, 300, 12},
        {"credit icon", 17, 51, 16, 16},
        {"credit help", 12, 74, 100, 22}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    SendMessageA(mainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.width, s.height));
    for (size_t i = 0; i < sizeof controls / sizeof controls[0]; ++i) ExpectPlace(controls[i], s.places[i]);
    // The credit-help button's stored rectangle follows it, for its hover repaint.
    const Place& help = s.places[14];
    RECT expected = {help.x, help.y, help.x + 100, help.y + 22};
    EXPECT_TRUE(EqualRect(&creditHelpButtonRect, &expected));
    EXPECT_TRUE(EqualRect(&FindOwnerDrawnButton(1170)->rect, &expected));
  }
  // Layout values themselves are not changed by a resize.
  EXPECT_EQ(browseLayouts[3].list.x, 260);
  EXPECT_EQ(browseLayouts[3].tree.a, 252);
}

// Press on the strip right of the tree, move, release: tree and list follow the
// bar, keeping list x = tree width + 8 and the list 4 pixels from the right edge.
TEST_F(LayoutTest, SplitterDragMovesTreeAndList) {
  u32 slot = OpenFilledBrowseTab("someone");
  ASSERT_LT(slot, RESULT_SLOTS);
  const int W = ClientRectOf(mainWindow).right, H = ClientRectOf(mainWindow).bottom;
  ASSERT_EQ(W, 810);
  ASSERT_EQ(H, 600);
  RECT tree = ScreenRect(folderTrees[slot]);
  const int y = (tree.top + tree.bottom) / 2;
  struct Case {
    const char* name;
    int dx;  // from a press one pixel right of the tree
    int treeWidth;
  };
  const Case cases[] = {
      {"no move keeps the width", 0, 252},
      {"100 to the left", -100, 152},
      {"60 to the right", 60, 312},
      {"far left stops at the smallest tree", -2000, 40},
      {"far right: the bar at the clamp gives W - 33", 3000, W - 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBrowseLayout(slot);
    SendMessageA(mainWindow, WM_SIZE, 0, MAKELPARAM(W, H));
    tree = ScreenRect(folderTrees[slot]);
    POINT origin = {0, 0};
    ClientToScreen(mainWindow, &origin);
    CursorAt(tree.right + 1, y);
    OnLeftButtonDown();
    ASSERT_EQ(splitterDrag.active, 1u);
    EXPECT_EQ(GetCapture(), mainWindow);
    const int pressX = tree.right + 1 - origin.x;
    EXPECT_EQ(splitterDrag.bar.left, pressX - 2);
    EXPECT_EQ(splitterDrag.bar.right, pressX + 3);
    CursorAt(tree.right + 1 + c.dx, y);
    OnMouseMove();
    // The bar stays inside the client area, 5 pixels from either edge.
    EXPECT_GE(splitterDrag.bar.left, 5);
    EXPECT_LE(splitterDrag.bar.right, W - 5);
    EXPECT_EQ(splitterDrag.bar.right - splitterDrag.bar.left, 5);
    OnLeftButtonUp();
    EXPECT_EQ(splitterDrag.active, 0u);
    EXPECT_NE(GetCapture(), mainWindow);
    const BrowseLayout& l = browseLayouts[slot];
    EXPECT_EQ(l.tree.a, c.treeWidth);
    EXPECT_EQ(l.list.x, c.treeWidth + 8);
    EXPECT_EQ(l.list.a, c.treeWidth + 12);
    ExpectPlace(folderTrees[slot], {"tree", 4, 58, c.treeWidth, H - 164});
    ExpectPlace(browseLists[slot], {"list", c.treeWidth + 8, 58, W - c.treeWidth - 12, H - 164});
    // A later resize keeps the splitter's place.
    SendMessageA(mainWindow, WM_SIZE, 0, MAKELPARAM(W, H));
    ExpectPlace(folderTrees[slot], {"tree after resize", 4, 58, c.treeWidth, H - 164});
  }
}

// The free bar goes on with the mouse past the clamp; the painted bar waits at the
// edge until the mouse comes back.
TEST_F(LayoutTest, BarClampAndUncoveredRepaint) {
  RECT freeBar = {-20, 10, -15, 50};
  RECT bar = ClampSplitterBar(freeBar, 810);
  EXPECT_EQ(bar.left, 5);
  EXPECT_EQ(bar.right, 10);
  freeBar = {900, 10, 905, 50};
  bar = ClampSplitterBar(freeBar, 810);
  EXPECT_EQ(bar.left, 800);
  EXPECT_EQ(bar.right, 805);
  // A client of 10 pixels or less has no margin.
  freeBar = {-3, 0, 2, 5};
  EXPECT_EQ(ClampSplitterBar(freeBar, 8).left, 0);

  struct Case {
    const char* name;
    RECT old, now;
    int repaint;
    RECT expected;
  };
  const Case cases[] = {
      {"unchanged", {100, 0, 105, 50}, {100, 0, 105, 50}, 0, {}},
      {"moved right by 2", {100, 0, 105, 50}, {102, 0, 107, 50}, 1, {100, 0, 102, 50}},
      {"moved left by 2", {100, 0, 105, 50}, {98, 0, 103, 50}, 1, {103, 0, 105, 50}},
      {"jumped away", {100, 0, 105, 50}, {200, 0, 205, 50}, 1, {100, 0, 105, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT out = {};
    ASSERT_EQ(UncoveredBarPart(c.old, c.now, &out), c.repaint);
    if (c.repaint) {
      EXPECT_TRUE(EqualRect(&out, &c.expected)) << out.left << "," << out.right;
    }
  }
  EXPECT_EQ(TreeWidthForBar(10, 810), 40);
  EXPECT_EQ(TreeWidthForBar(800, 810), 777);
  EXPECT_EQ(TreeWidthForBar(300, 810), 297);
}

// A right click during a drag removes the bar and leaves tree and list alone; a
// press away from the strip, or on a tab that is no browse tab, starts nothing.
TEST_F(LayoutTest, SplitterCancelAndWhereItIsNot) {
  u32 slot = OpenFilledBrowseTab("someone");
  ASSERT_LT(slot, RESULT_SLOTS);
  RECT tree = ScreenRect(folderTrees[slot]);
  const int y = (tree.top + tree.bottom) / 2;
  CursorAt(tree.right + 1, y);
  OnLeftButtonDown();
  ASSERT_EQ(splitterDrag.active, 1u);
  CursorAt(tree.right - 80, y);
  OnMouseMove();
  OnRightButtonDown();
  EXPECT_EQ(splitterDrag.active, 0u);
  EXPECT_NE(GetCapture(), mainWindow);
  OnLeftButtonUp();
  EXPECT_EQ(browseLayouts[slot].tree.a, 252);
  EXPECT_EQ(PlaceIn(folderTrees[slot]).right - PlaceIn(folderTrees[slot]).left, 252);

  struct Case {
    const char* name;
    int x;
  };
  const Case outside[] = {{"on the tree", tree.right - 1}, {"past the strip", tree.right + 4}};
  for (const Case& c : outside) {
    SCOPED_TRACE(c.name);
    CursorAt(c.x, y);
    OnLeftButtonDown();
    EXPECT_EQ(splitterDrag.active, 0u);
    OnLeftButtonUp();
  }
  for (int x : {static_cast<int>(tree.right), static_cast<int>(tree.right) + 3}) {
    CursorAt(x, y);
    EXPECT_TRUE(OnSplitterStrip(POINT{x, y})) << x;
  }

  // The same place on a search tab or a fixed page is no splitter.
  OpenSearchTab("word");
  CursorAt(tree.right + 1, y);
  OnLeftButtonDown();
  EXPECT_EQ(splitterDrag.active, 0u);
  OnLeftButtonUp();
  SelectTab(3);
  OnLeftButtonDown();
  EXPECT_EQ(splitterDrag.active, 0u);
  OnLeftButtonUp();
}

// Each browse tab keeps its own splitter place across tab switches and resizes; a
// new browse tab starts from the default.
TEST_F(LayoutTest, EachBrowseTabKeepsItsSplitter) {
  u32 first = OpenFilledBrowseTab("alpha");
  int firstTab = SelectedTab();
  RECT tree = ScreenRect(folderTrees[first]);
  const int y = (tree.top + tree.bottom) / 2;
  CursorAt(tree.right + 1, y);
  OnLeftButtonDown();
  CursorAt(tree.right + 1 - 100, y);
  OnMouseMove();
  OnLeftButtonUp();
  ASSERT_EQ(browseLayouts[first].tree.a, 152);

  u32 second = OpenFilledBrowseTab("beta");
  ASSERT_NE(second, first);
  EXPECT_EQ(browseLayouts[second].tree.a, 252);
  EXPECT_EQ(PlaceIn(folderTrees[second]).right - PlaceIn(folderTrees[second]).left, 252);

  SelectTab(firstTab);
  ResizeClient(900, 650);
  SelectTab(firstTab + 1);
  ResizeClient(810, 600);
  SelectTab(firstTab);
  ExpectPlace(folderTrees[first], {"first tree", 4, 58, 152, 600 - 164});
  ExpectPlace(browseLists[first], {"first list", 160, 58, 810 - 164, 600 - 164});
  ExpectPlace(folderTrees[second], {"second tree", 4, 58, 252, 600 - 164});
  ExpectPlace(browseLists[second], {"second list", 260, 58, 810 - 264, 600 - 164});

  // Closing the first and browsing again starts from the default.
  CloseCurrentResultTab();
  u32 again = OpenFilledBrowseTab("alpha");
  EXPECT_EQ(browseLayouts[again].tree.a, 252);
  EXPECT_EQ(browseLayouts[again].list.x, 260);
  EXPECT_EQ(PlaceIn(folderTrees[again]).right - PlaceIn(folderTrees[again]).left, 252);
}

// A release while the client is 60 pixels wide or less only removes the bar.
TEST_F(LayoutTest, NarrowClientReleaseOnlyRemovesTheBar) {
  u32 slot = OpenFilledBrowseTab("someone");
  RECT tree = ScreenRect(folderTrees[slot]);
  const int y = (tree.top + tree.bottom) / 2;
  CursorAt(tree.right + 1, y);
  OnLeftButtonDown();
  ASSERT_EQ(splitterDrag.active, 1u);
  CursorAt(tree.right - 99, y);
  OnMouseMove();
  // A framed window keeps a wider smallest size; without its frame it goes narrower.
  LONG style = GetWindowLongA(mainWindow, GWL_STYLE);
  SetWindowLongA(mainWindow, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
  SetWindowPos(mainWindow, nullptr, 0, 0, 50, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  const int W = ClientRectOf(mainWindow).right;
  OnLeftButtonUp();
  SetWindowLongA(mainWindow, GWL_STYLE, style);
  SetWindowPos(mainWindow, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ASSERT_LE(W, 60);
  EXPECT_EQ(splitterDrag.active, 0u);
  EXPECT_NE(GetCapture(), mainWindow);
  EXPECT_EQ(browseLayouts[slot].tree.a, 252);
  EXPECT_EQ(browseLayouts[slot].list.x, 260);
}

// Press and release on a result tab's close box close it; every other release only
// clears the pressed look. The release zone (16) is wider than the press zone (12).
TEST_F(LayoutTest, CloseBoxPressAndRelease) {
  struct Case {
    const char* name;
    int pressOffset;    // left of the tab's right edge
    int releaseOffset;  // likewise; 1000 releases outside the tab control
    int releaseTab;     // 0 the pressed tab, 1 the other result tab
    u32 pressed;
    bool closed;
  };
  const Case cases[] = {
      {"press and release on the box", 5, 5, 0, 1, true},
      {"release in the wider release zone", 3, 15, 0, 1, true},
      {"press at the zone's left end", 12, 12, 0, 1, true},
      {"press left of the press zone", 13, 5, 0, 0, false},
      {"press on the last two pixels", 1, 5, 0, 0, false},
      {"release left of the release zone", 5, 17, 0, 1, false},
      {"release on the other tab's box", 5, 5, 1, 1, false},
      {"release outside the tab control", 5, 1000, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFilledBrowseTab("left");
    OpenSearchTab("word");
    const int pressedTab = 6, otherTab = 5;
    ASSERT_EQ(TabCount(), 7);
    RECT t = ScreenRect(tabControl);
    RECT r = TabRect(pressedTab);
    const int y = t.top + (r.top + r.bottom) / 2;
    CursorAt(t.left + r.right - c.pressOffset, y);
    // The tab control selects the tab on button down.
    SelectTab(pressedTab);
    OnLeftButtonDown();
    EXPECT_EQ(pressedCloseTab, c.pressed ? static_cast<u32>(pressedTab) : 0u);
    if (c.pressed) {
      ItemLook look;
      ASSERT_TRUE(PlanItemLook(tabControl, pressedTab, 0, r, &look));
      EXPECT_EQ(look.closeIcon, static_cast<u32>(IDI_CLOSE_BOX_PRESSED));
    }
    RECT other = TabRect(c.releaseTab ? otherTab : pressedTab);
    if (c.releaseOffset == 1000) {
      CursorAt(t.left + 2, t.bottom + 20);
    } else {
      CursorAt(t.left + other.right - c.releaseOffset, t.top + (other.top + other.bottom) / 2);
    }
    OnLeftButtonUp();
    EXPECT_EQ(pressedCloseTab, 0u);
    EXPECT_EQ(TabCount(), c.closed ? 6 : 7);
    if (c.closed) {
      // The browse tab before it is left.
      EXPECT_EQ(resultSlots[tabSlotMap[0]].mode, static_cast<u32>(RS_BROWSE));
      EXPECT_EQ(tabSlotMap[1], NONE_INDEX);
    }
    TearDown();
  }
}

// A release over the close box of a tab that is not selected closes nothing.
TEST_F(LayoutTest, CloseBoxClosesOnlyTheSelectedTab) {
  OpenFilledBrowseTab("left");
  OpenSearchTab("word");
  RECT t = ScreenRect(tabControl), r = TabRect(6);
  CursorAt(t.left + r.right - 5, t.top + (r.top + r.bottom) / 2);
  OnLeftButtonDown();
  ASSERT_EQ(pressedCloseTab, 6u);
  SelectTab(5);
  OnLeftButtonUp();
  EXPECT_EQ(TabCount(), 7);
  EXPECT_EQ(pressedCloseTab, 0u);
}

// What each button shows from its press, hover, enabled and browse state.
TEST_F(LayoutTest, ButtonLooks) {
  const RECT rc = {0, 0, 100, 22};
  OwnerDrawnButton* search = FindOwnerDrawnButton(1153);
  OwnerDrawnButton* reload = FindOwnerDrawnButton(1172);
  OwnerDrawnButton* folder3 = FindOwnerDrawnButton(1156);
  OwnerDrawnButton* folder1 = FindOwnerDrawnButton(1154);
  ASSERT_TRUE(search && reload && folder3 && folder1);
  struct Case {
    const char* name;
    OwnerDrawnButton* button;
    UINT itemState;
    u32 hover;
    BOOL enabled;
    u32 edge, icon;
    int iconX, iconY, iconSize;
    const char* text;
    int textX, textY;
    u32 embossed;
  };
  const UINT PRESSED = ODS_SELECTED | ODS_FOCUS;
  const Case cases[] = {
      {"flat", search, 0, 0, TRUE, LOOK_FLAT, IDI_BUTTON_SEARCH, 5, 2, 0, "검색", 23, 4, 0},
      {"raised under the mouse", search, 0, 1, TRUE, LOOK_RAISED, IDI_BUTTON_SEARCH, 5, 2, 0, "검색", 23, 4, 0},
      {"pressed: sunken, one pixel on", search, PRESSED, 1, TRUE, LOOK_SUNKEN, IDI_BUTTON_SEARCH, 6, 3, 0, "검색", 24,
       5, 0},
      {"selected without focus is not pressed", search, ODS_SELECTED, 0, TRUE, LOOK_FLAT, IDI_BUTTON_SEARCH, 5, 2, 0,
       "검색", 23, 4, 0},
      {"reload enabled: icon at 16", reload, 0, 0, TRUE, LOOK_FLAT, IDI_BUTTON_RELOAD, 5, 2, 16, "목록새로받기", 23, 4,
       0},
      {"reload disabled: embossed, no edge", reload, PRESSED, 1, FALSE, LOOK_FLAT, IDI_BUTTON_WAITING, 5, 2, 16,
       "목록새로받기", 23, 4, 1},
      {"folder button: icon only", folder1, PRESSED, 0, TRUE, LOOK_SUNKEN, IDI_BUTTON_FOLDER, 3, 3, 16, "", 0, 0, 0},
      {"folder button 3 disabled", folder3, 0, 1, FALSE, LOOK_FLAT, IDI_BUTTON_FOLDER_OFF, 2, 2, 16, "", 0, 0, 0},
      {"folder button 1 has no disabled look", folder1, 0, 1, FALSE, LOOK_RAISED, IDI_BUTTON_FOLDER, 2, 2, 16, "", 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BOOL wasEnabled = IsWindowEnabled(c.button->window);
    u32 wasHover = c.button->hover;
    EnableWindow(c.button->window, c.enabled);
    c.button->hover = c.hover;
    ItemLook look;
    ASSERT_TRUE(PlanItemLook(c.button->window, 0, c.itemState, rc, &look));
    EXPECT_EQ(look.edge, c.edge);
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_EQ(look.iconX, c.iconX);
    EXPECT_EQ(look.iconY, c.iconY);
    EXPECT_EQ(look.iconSize, c.iconSize);
    EXPECT_STREQ(look.text, c.text);
    if (c.text[0]) {
      EXPECT_EQ(look.textX, c.textX);
      EXPECT_EQ(look.textY, c.textY);
    }
    EXPECT_EQ(look.embossed, c.embossed);
    EnableWindow(c.button->window, wasEnabled);
    c.button->hover = wasHover;
  }
  ItemLook look;
  EXPECT_FALSE(PlanItemLook(statusLine, 0, 0, rc, &look));
}

// The list-refresh button shows the selected browse tab's state.
TEST_F(LayoutTest, ListRefreshButtonFollowsTheBrowseState) {
  const RECT rc = {10, 20, 122, 42};
  u32 slot = OpenFilledBrowseTab("someone");
  OwnerDrawnButton* b = FindOwnerDrawnButton(1177);
  ASSERT_TRUE(b);
  b->hover = 1;
  struct Case {
    u16 state;
    u32 edge, icon;
    int iconSize;
    const char* text;
    int textX;
  };
  const Case cases[] = {
      {BS_RECEIVING, LOOK_FLAT, IDI_BUTTON_WAITING, 0, "리스트받는중", 33},
      {BS_ENDED, LOOK_SUNKEN, IDI_BUTTON_RELOAD, 0, "리스트새로고침", 34},
      {BS_NO_SERVER, LOOK_FLAT, IDI_BUTTON_WAITING, 0, "서버가없습니다", 33},
      {7, LOOK_FLAT, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    resultSlots[slot].browseState = c.state;
    ItemLook look;
    ASSERT_TRUE(PlanItemLook(b->window, 0, ODS_SELECTED | ODS_FOCUS, rc, &look));
    EXPECT_EQ(look.edge, c.edge);
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_STREQ(look.text, c.text);
    if (c.text[0]) {
      EXPECT_EQ(look.textX, c.textX);
    }
  }
  OpenSearchTab("word");
  ItemLook look;
  ASSERT_TRUE(PlanItemLook(b->window, 0, 0, rc, &look));
  EXPECT_EQ(look.icon, 0u);
  EXPECT_STREQ(look.text, "");
  b->hover = 0;
}

// Fixed tabs lose four trailing spaces, result tabs five and get their colour, icon
// and a close box, 4 pixels further left on the selected tab.
TEST_F(LayoutTest, TabLooks) {
  OpenFilledBrowseTab("someone");
  OpenSearchTab("word");
  const RECT rc = {100, 2, 200, 22};
  struct Case {
    int tab;
    u32 icon;
    int iconX, iconY;
    const char* text;
    int textX;
    COLORREF colour;
    u32 closeIcon;
    int closeX, closeY;
    RECT separator;
  };
  const Case cases[] = {
      {0, IDI_PAGE_MAIN, 104, 4, "메인", 126, 0, 0, 0, 0, {}},
      {3, IDI_PAGE_DOWNLOADS, 104, 4, "다운로드상태", 126, 0, 0, 0, 0, {}},
      {5, IDI_TAB_BROWSE, 102, 3, "someone", 118, 0x00800080, IDI_CLOSE_BOX, 189, 6, {185, 2, 200, 22}},
      // The selected one.
      {6, IDI_TAB_SEARCH, 102, 3, "word", 118, 0x00FF0000, IDI_CLOSE_BOX, 185, 7, {181, 2, 200, 18}},
  };
  ASSERT_EQ(SelectedTab(), 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    ItemLook look;
    ASSERT_TRUE(PlanItemLook(tabControl, c.tab, 0, rc, &look));
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_EQ(look.iconX, c.iconX);
    EXPECT_EQ(look.iconY, c.iconY);
    EXPECT_STREQ(look.text, c.text);
    EXPECT_EQ(look.textX, c.textX);
    EXPECT_EQ(look.textY, 6);
    EXPECT_EQ(look.textColour, c.colour);
    EXPECT_EQ(look.closeIcon, c.closeIcon);
    if (c.closeIcon) {
      EXPECT_EQ(look.closeX, c.closeX);
      EXPECT_EQ(look.closeY, c.closeY);
      EXPECT_TRUE(EqualRect(&look.separator, &c.separator));
    }
  }
}

// Drawn through WM_DRAWITEM into a memory bitmap: the corner pixel shows the edge
// (face, highlight of a raised edge, shadow of a sunken one) and the icon is drawn.
TEST_F(LayoutTest, DrawItemPaintsTheLook) {
  OwnerDrawnButton* b = FindOwnerDrawnButton(1153);
  ASSERT_TRUE(b);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 76, 22);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  struct Case {
    const char* name;
    UINT itemState;
    u32 hover;
    int sysColour;
  };
  const Case cases[] = {{"flat", 0, 0, COLOR_BTNFACE},
                        {"raised", 0, 1, COLOR_BTNHIGHLIGHT},
                        {"sunken", ODS_SELECTED | ODS_FOCUS, 0, COLOR_BTNSHADOW}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT all = {0, 0, 76, 22};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    b->hover = c.hover;
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = 1153;
    item.itemState = c.itemState;
    item.hwndItem = b->window;
    item.hDC = dc;
    item.rcItem = all;
    SendMessageA(mainWindow, WM_DRAWITEM, 1153, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(c.sysColour));
    // Inside the face away from icon and text.
    EXPECT_EQ(GetPixel(dc, 70, 11), GetSysColor(COLOR_BTNFACE));
    // The search icon's lens, white in its middle.
    int shift = c.itemState ? 1 : 0;
    EXPECT_EQ(GetPixel(dc, 5 + 6 + shift, 2 + 6 + shift), RGB(255, 255, 255));
  }
  b->hover = 0;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// Hover flags follow the cursor only for the buttons of the selected page; a change
// repaints the button once.
TEST_F(LayoutTest, HoverFollowsTheSelectedPage) {
  OwnerDrawnButton* searchButtonEntry = FindOwnerDrawnButton(1153);
  OwnerDrawnButton* remove = FindOwnerDrawnButton(1167);
  OwnerDrawnButton* titleSearch = FindOwnerDrawnButton(1173);
  ASSERT_TRUE(searchButtonEntry && remove && titleSearch);
  auto centre = [](OwnerDrawnButton* b) {
    RECT r = ScreenRect(b->window);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  UpdateWindow(mainWindow);
  ValidateRect(mainWindow, nullptr);
  POINT p = centre(searchButtonEntry);
  CursorAt(p.x, p.y);
  OnMouseMove();
  EXPECT_EQ(searchButtonEntry->hover, 1u);
  RECT update = {};
  EXPECT_TRUE(GetUpdateRect(mainWindow, &update, FALSE));
  EXPECT_TRUE(EqualRect(&update, &searchButtonEntry->rect));
  ValidateRect(mainWindow, nullptr);
  CursorAt(p.x + 1, p.y);
  OnMouseMove();
  EXPECT_FALSE(GetUpdateRect(mainWindow, &update, FALSE)) << "no change, no repaint";
  CursorAt(1000, 760);
  OnMouseMove();
  EXPECT_EQ(searchButtonEntry->hover, 0u);

  // Page 3: its button follows, page 1's does not.
  SelectTab(3);
  p = centre(titleSearch);
  CursorAt(p.x, p.y);
  OnMouseMove();
  EXPECT_EQ(titleSearch->hover, 0u);
  p = centre(remove);
  CursorAt(p.x, p.y);
  OnMouseMove();
  EXPECT_EQ(remove->hover, 1u);
  // Another page: the flag stays as it was until page 3 is back.
  SelectTab(4);
  CursorAt(1000, 760);
  OnMouseMove();
  EXPECT_EQ(remove->hover, 1u);
  SelectTab(3);
  OnMouseMove();
  EXPECT_EQ(remove->hover, 0u);

  // No hover changes while the splitter is dragged.
  u32 slot = OpenFilledBrowseTab("someone");
  OwnerDrawnButton* filter = FindOwnerDrawnButton(1174);
  RECT tree = ScreenRect(folderTrees[slot]);
  CursorAt(tree.right + 1, (tree.top + tree.bottom) / 2);
  OnLeftButtonDown();
  ASSERT_EQ(splitterDrag.active, 1u);
  p = centre(filter);
  CursorAt(p.x, p.y);
  OnMouseMove();
  EXPECT_EQ(filter->hover, 0u);
  OnRightButtonDown();
  OnMouseMove();
  EXPECT_EQ(filter->hover, 1u);
}

namespace {

// The last TTM_TRACKPOSITION each balloon got, through a subclass.
struct TrackRecord {
  HWND balloon;
  WNDPROC saved;
  LPARAM last;
  int count;
};
TrackRecord tracks[3];

LRESULT CALLBACK RecordTrack(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  for (TrackRecord& t : tracks) {
    if (t.balloon != w) continue;
    if (m == TTM_TRACKPOSITION) {
      t.last = lp;
      ++t.count;
    }
    return CallWindowProcA(t.saved, w, m, wp, lp);
  }
  return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

// Moving the window moves the balloons beside it: the help balloon only while the
// tour is at its search help or settings steps; a resize re-anchors the credit one.
TEST_F(LayoutTest, BalloonsFollowTheWindow) {
  HWND balloons[3] = {helpBalloon, serverInfoBalloon, creditBalloon};
  for (int i = 0; i < 3; ++i) {
    tracks[i] = TrackRecord{balloons[i], nullptr, 0, 0};
    tracks[i].saved = reinterpret_cast<WNDPROC>(
        SetWindowLongA(balloons[i], GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(RecordTrack))));
  }
  struct Case {
    u32 tourState, step;
    bool helpMoves;
    POINT helpAnchor;
  };
  const Case cases[] = {
      {TOUR_SEARCH_HELP, 0, true, searchHelpAnchor},
      {TOUR_SETTINGS, 3, true, tourAnchors[3]},
      {TOUR_OFF, 0, false, {}},
      {7, 0, false, {}},
  };
  const u32 savedTour = settings.tourState, savedStep = tourStep;
  int x = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tourState);
    settings.tourState = c.tourState;
    tourStep = c.step;
    for (TrackRecord& t : tracks) t.count = 0;
    SetWindowPos(mainWindow, nullptr, x, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    x += 10;
    RECT outer = ScreenRect(mainWindow), credit = ScreenRect(creditText);
    EXPECT_EQ(tracks[0].count > 0, c.helpMoves);
    if (c.helpMoves) {
      EXPECT_EQ(tracks[0].last, MAKELPARAM(outer.left + c.helpAnchor.x, outer.top + c.helpAnchor.y));
    }
    EXPECT_EQ(tracks[1].last, MAKELPARAM(outer.left + 140, outer.top + 118));
    EXPECT_EQ(tracks[2].last, MAKELPARAM(credit.left + 80, credit.top + 14));
  }
  settings.tourState = savedTour;
  tourStep = savedStep;
  tracks[2].count = 0;
  ResizeClient(900, 640);
  RECT credit = ScreenRect(creditText);
  EXPECT_GT(tracks[2].count, 0);
  EXPECT_EQ(tracks[2].last, MAKELPARAM(credit.left + 80, credit.top + 14));
  for (TrackRecord& t : tracks)
    SetWindowLongA(t.balloon, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(t.saved)));
}
