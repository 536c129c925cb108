// What the user sees of the main window: icons on their background, caption glyphs,
// statics on the colour they stand on, the top strip's frame, repaints after a move,
// the balloons, and labels that fit their controls. Pixels are read back from the
// window's own device context after it has painted.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/layout.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_filter_file.h"
#include "tests/support/canvas_win.h"
#include "tests/support/label_fit.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    PreDispatchMessage(msg);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The cursor the handlers read.
POINT cursor = {1000, 760};
BOOL WINAPI ReadTestCursor(POINT* at) {
  *at = cursor;
  return TRUE;
}

class LooksTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    readCursor = ReadTestCursor;
    dir_ = new TempDir;
    dir_->Write("Pindos.dat", MakeFilterFile("badword\r\n"));
    SetDefaultSettings();
    settings.tourState = TOUR_OFF;
    SaveSettings();
    created_ = CreateMainWindow(GetModuleHandleA(nullptr), SW_SHOWNOACTIVATE, MAIN_WINDOW_CLASS, 810, 600);
    tickReady = 0;
  }
  static void TearDownTestSuite() {
    readCursor = GetCursorPos;
    if (tabControl) SendMessageA(mainWindow, WM_DESTROY, 0, 0);
    Pump();
    SetWindowLongA(mainWindow, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(DefWindowProcA)));
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(created_, 1);
    ASSERT_TRUE(tabControl);
    SetWindowPos(mainWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SelectTab(0);
  }
  void TearDown() override {
    while (TabCount() > static_cast<int>(FIXED_PAGES)) {
      SelectTab(TabCount() - 1);
      CloseCurrentResultTab();
    }
    HideHelpBalloon();
    Pump();
  }
  static int TabCount() { return static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0)); }
  static void SelectTab(int tab) {
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    ShowTabPage();
  }
  // Everything painted again, as the screen shows it.
  static void Repaint(HWND w) {
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
  }
  // A pixel of a window, in its client coordinates.
  static COLORREF PixelOf(HWND w, int x, int y) {
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w, dc);
    return c;
  }
  static TempDir* dir_;
  static int created_;
};
TempDir* LooksTest::dir_ = nullptr;
int LooksTest::created_ = 0;


}  // namespace

// Every image of the lists, trees and tabs drawn on white shows white around its
// picture and nothing of the key colour it was drawn on.
TEST_F(LooksTest, ImagesShowTheBackgroundThroughTheirKeyColour) {
  struct Case {
    const char* name;
    HIMAGELIST images;
  } cases[] = {{"tab images", tabImages},
               {"folder images", folderImages},
               {"category images", categoryImages},
               {"friend images", friendImages},
               {"transfer images", transferImages}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.images);
    int width = 0, height = 0;
    ImageList_GetIconSize(c.images, &width, &height);
    int n = ImageList_GetImageCount(c.images);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
      Canvas canvas(width, height);
      ImageList_Draw(c.images, i, canvas.dc(), 0, 0, ILD_NORMAL);
      EXPECT_EQ(canvas.Count(IMAGE_KEY_COLOUR), 0) << "image " << i;
      EXPECT_GT(canvas.Count(RGB(255, 255, 255)), 0) << "image " << i;
    }
  }
}

// The caption buttons come from the Marlett glyphs: the close button a cross that
// reaches the four corners of its box, the minimize button a flat bar; a font
// without those glyphs draws the letters "r" and "0".
TEST_F(LooksTest, CaptionButtonsAreDrawnAsGlyphs) {
  struct Case {
    const char* name;
    UINT state;
  } cases[] = {{"close", DFCS_CAPTIONCLOSE}, {"minimize", DFCS_CAPTIONMIN}};
  const int size = GetSystemMetrics(SM_CYCAPTION) - 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(size, size);
    RECT r = {0, 0, size, size};
    DrawFrameControl(canvas.dc(), &r, DFC_CAPTION, c.state);
    // The dark pixels inside the button's edges.
    int left = size, right = -1, top = size, bottom = -1;
    for (int y = 2; y < size - 2; ++y)
      for (int x = 2; x < size - 2; ++x)
        if (canvas.Dark(x, y)) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left) << "nothing drawn";
    if (c.state == DFCS_CAPTIONMIN) {
      EXPECT_LE(bottom - top, 2) << "a letter, not the flat bar";
      EXPECT_GE(right - left, 4);
    } else {
      auto inked = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (canvas.Dark(x + dx, y + dy)) return true;
        return false;
      };
      EXPECT_TRUE(inked(left + 1, top + 1) && inked(right - 1, top + 1) && inked(left + 1, bottom - 1) &&
                  inked(right - 1, bottom - 1) && inked((left + right) / 2, (top + bottom) / 2))
          << "a letter, not the cross";
    }
  }
}

// The statics of the main window and of the pages show the background they stand
// on beside their text, not the dialog colour.
TEST_F(LooksTest, StaticsShowTheBackgroundTheyStandOn) {
  SelectTab(2);
  Repaint(mainWindow);
  const COLORREF background = PixelOf(mainWindow, 700, 28);
  struct Case {
    const char* name;
    HWND window;
  };
  std::vector<Case> cases = {{"status line", statusLine}, {"credit text", creditText}};
  // The settings page's labels and check boxes.
  struct Finder {
    static BOOL CALLBACK Add(HWND child, LPARAM list) {
      char cls[16] = "", text[128] = "";
      GetClassNameA(child, cls, sizeof cls);
      GetWindowTextA(child, text, sizeof text);
      LONG style = GetWindowLongA(child, GWL_STYLE);
      if (!IsWindowVisible(child) || GetParent(child) != tabControl) return TRUE;
      bool label = !lstrcmpiA(cls, "Static") && (style & SS_TYPEMASK) != SS_ICON;
      bool check = !lstrcmpiA(cls, "Button") && (style & BS_TYPEMASK) == BS_CHECKBOX;
      if (label && (!std::strcmp(text, "다운폴더:") || !std::strcmp(text, "다운로드제한:")))
        reinterpret_cast<std::vector<Case>*>(list)->push_back({"settings label", child});
      if (check && text[0]) reinterpret_cast<std::vector<Case>*>(list)->push_back({"settings check box", child});
      return TRUE;
    }
  };
  EnumChildWindows(tabControl, Finder::Add, reinterpret_cast<LPARAM>(&cases));
  ASSERT_GE(cases.size(), 6u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT r = {};
    GetClientRect(c.window, &r);
    // The right end of the control lies past its text (the status line runs past
    // the window's edge: its part inside).
    EXPECT_EQ(PixelOf(c.window, std::min<int>(r.right - 2, 540), r.bottom / 2), background);
  }
}

// The sunken frame of the top strip stays after the window's background is erased.
TEST_F(LooksTest, TopStripFrameIsDrawnAfterTheErase) {
  Repaint(mainWindow);
  const COLORREF background = PixelOf(mainWindow, 700, 28);
  // The frame's top and left edges, (250, 0) to the right and down.
  EXPECT_NE(PixelOf(mainWindow, 400, 0), background);
  EXPECT_NE(PixelOf(mainWindow, 250, 10), background);
  EXPECT_EQ(PixelOf(mainWindow, 400, 0), GetSysColor(COLOR_BTNSHADOW));
}

// After a splitter drag the browse list shows its header and its rows in the new
// place at once.
TEST_F(LooksTest, SplitterDragRepaintsTheListInItsNewPlace) {
  OpenBrowseTab("someone");
  u32 slot = GetCurrentResultSlot();
  ASSERT_LT(slot, RESULT_SLOTS);
  ASSERT_TRUE(AllocResultRecords(slot, 4));
  HWND list = browseLists[slot];
  for (int i = 0; i < 4; ++i) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.lParam = i;
    item.pszText = const_cast<char*>("file-name-that-shows.mp3");
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  Repaint(mainWindow);
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  ASSERT_TRUE(header);
  RECT headerRect = {};
  GetClientRect(header, &headerRect);
  const COLORREF headerFace = PixelOf(header, headerRect.right - 3, headerRect.bottom / 2);
  RECT tree = {};
  GetWindowRect(folderTrees[slot], &tree);
  const int y = (tree.top + tree.bottom) / 2;
  for (int dx : {-120, 90}) {
    SCOPED_TRACE(dx);
    cursor = {tree.right + 1, y};
    OnLeftButtonDown();
    ASSERT_EQ(splitterDrag.active, 1u);
    for (int step = 1; step <= 6; ++step) {
      cursor = {tree.right + 1 + dx * step / 6, y};
      OnMouseMove();
      Pump();
    }
    OnLeftButtonUp();
    Pump();
    GetWindowRect(folderTrees[slot], &tree);
    // The header: its face across the whole width, and the first column's title.
    GetClientRect(header, &headerRect);
    for (int x = 2; x < headerRect.right - 2; x += 7) {
      COLORREF c = PixelOf(header, x, 1);
      EXPECT_NE(c, SPLITTER_BAR_COLOUR) << "header at " << x;
    }
    EXPECT_EQ(PixelOf(header, headerRect.right - 3, headerRect.bottom / 2), headerFace);
    HDC dc = GetDC(header);
    int ink = 0;
    for (int x = 4; x < 60; ++x)
      for (int yy = 2; yy < headerRect.bottom - 2; ++yy) ink += GetPixel(dc, x, yy) != headerFace;
    ReleaseDC(header, dc);
    EXPECT_GT(ink, 10) << "the header's title is missing";
    // The first row's name.
    RECT row = {};
    row.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    dc = GetDC(list);
    ink = 0;
    for (int x = row.left + 2; x < row.left + 80; ++x)
      for (int yy = row.top + 1; yy < row.bottom - 1; ++yy) ink += GetPixel(dc, x, yy) == RGB(0, 0, 0);
    ReleaseDC(list, dc);
    EXPECT_GT(ink, 10) << "the first row's name is missing";
  }
}

// A press on a balloon, as the message loop receives it from the mouse (addressed
// to the balloon, which lies on top): the balloon goes and the tab under it is
// chosen by that one press. Real mouse input is sent by script/screens.
TEST_F(LooksTest, APressOnABalloonHidesItAndReachesTheTabUnder) {
  ShowHelpBalloon(100);
  Pump();
  ASSERT_TRUE(IsWindowVisible(helpBalloon));
  RECT b = {}, tab = {};
  GetWindowRect(helpBalloon, &b);
  SendMessageA(tabControl, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  MapWindowPoints(tabControl, nullptr, reinterpret_cast<POINT*>(&tab), 2);
  RECT both = {};
  ASSERT_TRUE(IntersectRect(&both, &b, &tab)) << "the search help does not cover tab 1";
  POINT at = {(both.left + both.right) / 2, (both.top + both.bottom) / 2};
  ASSERT_EQ(WindowFromPoint(at), helpBalloon);
  for (UINT kind : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    POINT client = at;
    ScreenToClient(helpBalloon, &client);
    MSG press = {helpBalloon, kind, kind == WM_LBUTTONDOWN ? static_cast<WPARAM>(MK_LBUTTON) : 0,
                 MAKELPARAM(client.x, client.y), GetTickCount(), at};
    PreDispatchMessage(press);
    if (press.hwnd) {
      TranslateMessage(&press);
      DispatchMessageA(&press);
    }
    Pump();
  }
  EXPECT_FALSE(IsWindowVisible(helpBalloon));
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_NE(WindowFromPoint(at), helpBalloon);
}

// The same press inside a modal loop, which looks at no message first: the balloon
// itself passes it on.
TEST_F(LooksTest, APressOnABalloonInsideAModalLoopReachesTheTabUnder) {
  ShowHelpBalloon(100);
  Pump();
  RECT b = {}, tab = {};
  GetWindowRect(helpBalloon, &b);
  SendMessageA(tabControl, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  MapWindowPoints(tabControl, nullptr, reinterpret_cast<POINT*>(&tab), 2);
  RECT both = {};
  ASSERT_TRUE(IntersectRect(&both, &b, &tab));
  POINT at = {(both.left + both.right) / 2, (both.top + both.bottom) / 2};
  SetCursorPos(at.x, at.y);
  POINT client = at;
  ScreenToClient(helpBalloon, &client);
  // Sent straight to the balloon's procedure, as DispatchMessage of a modal loop does;
  // the press's place is the message's position.
  PostMessageA(helpBalloon, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
  MSG msg;
  while (PeekMessageA(&msg, helpBalloon, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE)) {
    msg.pt = at;
    DispatchMessageA(&msg);
  }
  Pump();
  EXPECT_FALSE(IsWindowVisible(helpBalloon));
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 1);
}

// A shown balloon stays above the main window when the main window comes to the
// front again.
TEST_F(LooksTest, ShownBalloonStaysAboveTheMainWindow) {
  ShowHelpBalloon(100);
  Pump();
  ASSERT_TRUE(IsWindowVisible(helpBalloon));
  HWND other = CreateWindowExA(0, "static", "other", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(other);
  Pump();
  SetForegroundWindow(mainWindow);
  SetActiveWindow(mainWindow);
  SetWindowPos(mainWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump();
  // Above: met before the main window going down the z-order from the top.
  bool above = false;
  for (HWND w = GetTopWindow(nullptr); w && w != mainWindow; w = GetWindow(w, GW_HWNDNEXT))
    if (w == helpBalloon) above = true;
  EXPECT_TRUE(above);
  EXPECT_TRUE(GetWindowLongA(helpBalloon, GWL_EXSTYLE) & WS_EX_TOPMOST);
  DestroyWindow(other);
}

// Every text of the main window and its pages fits its control in the font it
// is drawn with; the settings page's marks end before the first character of their
// lines.
TEST_F(LooksTest, LabelsFitTheirControls) {
  for (int page : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "page " << page);
    SelectTab(page);
    Pump();
    for (const std::string& problem : FindLabelsThatDoNotFit(mainWindow)) ADD_FAILURE() << problem;
  }
}

// The count and selection labels of a result tab show their figures within their
// statics, trailing spaces and all: 64 files of 2 GB, every one selected.
TEST_F(LooksTest, ResultTabLabelsFitAsTheyAreDrawn) {
  OpenBrowseTab("someone");
  u32 slot = GetCurrentResultSlot();
  ASSERT_LT(slot, RESULT_SLOTS);
  ASSERT_TRUE(AllocResultRecords(slot, 64));
  HWND list = browseLists[slot];
  for (int i = 0; i < 64; ++i) {
    ASSERT_GE(AddResultRecord(slot, "someone", "big.avi", 2ull << 30, 0, 0, 0, 0, 0, 0), 0);
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    item.iItem = i;
    item.lParam = i;
    item.state = item.stateMask = LVIS_SELECTED;
    item.pszText = const_cast<char*>("big.avi");
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  SelectTab(TabCount() - 1);
  Pump();
  char count[64] = "", selection[64] = "";
  GetWindowTextA(countLabel, count, sizeof count);
  GetWindowTextA(selectionLabel, selection, sizeof selection);
  EXPECT_STREQ(count, " 64      ");
  EXPECT_STREQ(selection, " 64 (131,072Mb)      ");
  for (const std::string& problem : FindLabelsThatDoNotFit(mainWindow)) ADD_FAILURE() << problem;
}
