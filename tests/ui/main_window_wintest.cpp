// The main window built for real: the engine starts from a prepared install folder,
// every control, graphic, web view and balloon is made, and the destroy message
// tears them down again. The tick is held after the creation, so no state step runs.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/credit.h"
#include "client/engine/edit_box.h"
#include "client/engine/message_box.h"
#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/main_layout.h"
#include "client/ui/main_window.h"
#include "client/ui/settings_page.h"
#include "client/ui/web_ctrl.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_text.h"
#include "tests/support/word_filter_file.h"

namespace {

// Both plain words have seven letters, so a title holding one comes back with seven "#" in its
// place: "a badword server" turns into "a ####### server" in the stored-settings test below.
const char FILTER_TEXT[] = "badword\r\n#adult\r\nnaughty\r\n";

// The stored values a test may vary, with defaults that suit the shared window. BuiltWindow copies
// them field by field into the engine's global settings, so a member added here has no effect
// until the constructor copies it too.
struct Settings {
  // A count of people starting at 1, while the combobox index starts at 0: 3 is shown as index 2,
  // the item "3명".
  u32 uploadLimit = 3;
  // Used directly as the index in the category combobox, so 2 selects the third item.
  u32 serverCategory = 2;
  u32 tourState = TOUR_OFF;
  u32 autoLogin = 0;
  u32 shareFolder2Enabled = 1;
  u32 shareFolder3Enabled = 1;
  u32 adultContent = 0;
  u32 autoStartServer = 0;
  // Not owned. The tests point it at string literals, which outlive the window.
  const char* title = "my server";
};

// Empties the thread's message queue, dispatching what it finds but dropping WM_QUIT. Tearing down
// a main window can leave a quit message behind, and the next loop on this thread to read it would
// take it as its own order to stop.
void DrainQuit() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The main window created in a fresh install folder with the given settings.
class BuiltWindow {
 public:
  // Writes the files first and creates the window last, because the start reads its settings back
  // from the folder. Without the filter file the engine start fails, which is how a test asks for
  // a failed start.
  explicit BuiltWindow(const Settings& s, bool withFilter = true) {
    if (withFilter) dir_.Write("Pindos.dat", MakeFilterFile(FILTER_TEXT));
    // The settings are one global shared by all tests. Starting from the defaults keeps a field
    // that is not set below from carrying over the value of an earlier window.
    SetDefaultSettings();
    settings.uploadLimit = s.uploadLimit;
    settings.serverCategory = s.serverCategory;
    settings.tourState = s.tourState;
    settings.autoLogin = s.autoLogin;
    settings.shareFolder2Enabled = s.shareFolder2Enabled;
    settings.shareFolder3Enabled = s.shareFolder3Enabled;
    settings.adultContent = s.adultContent;
    settings.autoStartServer = s.autoStartServer;
    CopyText(settings.downloadFolder, "C:\\down");
    CopyText(settings.shareFolder1, "C:\\one");
    CopyText(settings.shareFolder2, "C:\\two");
    CopyText(settings.shareFolder3, "C:\\three");
    CopyText(settings.serverTitle, s.title);
    // Puts the global settings into Pindo.dat, the file that the auto-login branch then reads back
    // and patches.
    SaveSettings();
    // Auto-login is kept only with remembered credentials: put some in the head.
    if (s.autoLogin) {
      // The file is patched as raw bytes at the offsets of the head structure. Each replacement
      // puts in as many characters as it takes out, 7 for "someone" and 6 for "secret", so the
      // file keeps its length and the later offsets stay right.
      std::string file = dir_.Read("Pindo.dat");
      file.replace(offsetof(SettingsHead, reserved1), 7, "someone");
      file.replace(offsetof(SettingsHead, reserved2), 6, "secret");
      // Sets a single byte. On little-endian Windows this is the lowest byte of a wider integer
      // field, so the field reads as nonzero.
      file[offsetof(SettingsHead, saveCredentials)] = 1;
      file[offsetof(SettingsHead, autoLogin)] = 1;
      dir_.Write("Pindo.dat", file);
    }
    // The window is created hidden, so nothing appears on the screen during a run. The result is 1
    // even when the engine start fails, as the last test shows, so success has to be judged by the
    // tab control and not by this value.
    created_ = CreateMainWindow(GetModuleHandleA(nullptr), SW_HIDE, MAIN_WINDOW_CLASS, 810, 600);
    // Hold the tick: no state step may run while the test looks.
    tickReady = 0;
    // A failed start has already run the destroy handling.
    if (!tabControl) {
      // Setting the flag keeps the destructor from sending a second destroy message, and draining
      // takes away a quit message that the failed start may have posted.
      destroyed_ = true;
      DrainQuit();
    }
  }
  // Runs the destroy handling unless it has already run, then removes the real window. The members
  // are destroyed after this body, so the install folder and the box capture still exist during
  // the whole tear-down.
  ~BuiltWindow() {
    if (!destroyed_) Destroy();
    // The window itself stays alive in the program; here it goes without a second
    // destroy handling.
    SetWindowLongA(mainWindow, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(DefWindowProcA)));
    // Takes the remaining child windows and the balloons owned by the window with it. With the
    // default procedure in place, the WM_DESTROY sent by this call no longer reaches the program's
    // own handler.
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
  }
  // Sends WM_DESTROY by hand instead of calling DestroyWindow. The program's handler runs while
  // the window itself still exists, so a test can look afterwards at what was closed and what was
  // left. The flag is set first, so the destructor does not repeat the handling.
  void Destroy() {
    destroyed_ = true;
    SendMessageA(mainWindow, WM_DESTROY, 0, 0);
    DrainQuit();
  }
  int created() const { return created_; }
  // Records message boxes, so that a test can read them. As a member it is ready before the
  // constructor's body runs, so a box raised during the creation is caught as well. Tests on the
  // shared window clear it themselves.
  MessageCapture boxes_;

 private:
  // The install folder of this one window. Declared after the capture, it is removed before the
  // capture ends but after the destructor's body has finished.
  TempDir dir_;
  int created_ = 0;
  bool destroyed_ = false;
};

// Gives a window's rectangle in its parent's client coordinates, the ones used when a child is
// created. The two corners are converted as two points: with the parent's client origin at screen
// (100, 80), a control at screen (110, 109) comes out at (10, 29).
RECT PlaceIn(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
DWORD StyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)); }
// The address passes through a LONG, which holds a whole pointer only in a 32-bit build.
WNDPROC ProcOf(HWND w) { return reinterpret_cast<WNDPROC>(GetWindowLongA(w, GWL_WNDPROC)); }

enum Parent { MAIN, TAB };
// FONT stands for the engine's shared font12. NO_FONT means that WM_GETFONT must give null, as for
// the icon statics and the progress bar, which are never given a font.
enum Font { FONT, NO_FONT };
enum Shown { HIDDEN, SHOWN };
// Only the width is compared with this value, so a row with ANY as its width skips the height
// check as well.
const int ANY = -1;  // an icon static takes its icon's size

// One row of a table that describes a control. The rows are plain data read by CheckControl, so a
// new control needs a new row and no new code.
struct Expected {
  const char* name;
  // The address of the global that holds the handle, not the handle itself. The value is read when
  // the row is checked.
  HWND* window;
  Parent parent;
  const char* className;
  int id;
  DWORD style;  // besides WS_CHILD and WS_VISIBLE
  int x, y, width, height;
  // Null skips the text check, while "" demands an empty text. Lists and icon statics use null.
  const char* text;
  Font font;
  Shown shown;
  // These bits must be present; further extended bits are tolerated.
  DWORD extendedStyle;
};

// The class's type bits, which must match exactly (a check box is not owner-drawn).
DWORD TypeMask(const std::string& cls) {
  // Compared without case, because Windows treats class names that way and may report another
  // spelling than the one used at creation.
  if (_stricmp(cls.c_str(), "Button") == 0) return BS_TYPEMASK;
  if (_stricmp(cls.c_str(), "Static") == 0) return SS_TYPEMASK;
  // The combobox kinds are numbers in the low two bits: simple is 1, drop-down 2, drop-down list
  // 3. A test for present bits alone would accept a drop-down list for a drop-down, since 3 & 2 is
  // 2.
  if (_stricmp(cls.c_str(), "ComboBox") == 0) return 3;
  // With an empty mask the exact comparison becomes 0 == 0, so for other classes only the presence
  // of the listed bits is tested.
  return 0;
}

// Compares one live control with its row. A failed ASSERT leaves only this function, so the
// caller's loop goes on to the next row, and the trace puts the row's name into each failure
// message.
void CheckControl(const Expected& e) {
  SCOPED_TRACE(e.name);
  HWND w = *e.window;
  // Comes before the other checks because they all ask the window itself; a dead handle would only
  // add a string of misleading failures.
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(GetParent(w), e.parent == MAIN ? mainWindow : tabControl);
  EXPECT_EQ(_stricmp(ClassOf(w).c_str(), e.className), 0) << ClassOf(w);
  EXPECT_EQ(GetDlgCtrlID(w), e.id);
  DWORD style = StyleOf(w);
  // Tests only that the wanted bits are set. Types whose value is 0, such as SS_LEFT, pass this
  // for any static, so the exact comparison under the type mask has to follow.
  EXPECT_EQ(style & (e.style | WS_CHILD), e.style | WS_CHILD) << std::hex << style;
  DWORD mask = TypeMask(e.className);
  EXPECT_EQ(style & mask, e.style & mask) << std::hex << style;
  // Reads the control's own visible bit. IsWindowVisible would also ask the parents, and as the
  // main window is hidden it would answer no for every control.
  EXPECT_EQ((style & WS_VISIBLE) != 0, e.shown == SHOWN);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)) & e.extendedStyle, e.extendedStyle);
  RECT r = PlaceIn(w);
  EXPECT_EQ(r.left, e.x);
  EXPECT_EQ(r.top, e.y);
  if (e.width != ANY) {
    EXPECT_EQ(r.right - r.left, e.width);
    // A combobox's height is its closed height; the list's height was asked for.
    if (_stricmp(e.className, "ComboBox") != 0) {
      EXPECT_EQ(r.bottom - r.top, e.height);
    }
  }
  // For a combobox this is the text in its closed field.
  if (e.text) {
    EXPECT_EQ(TextOf(w), e.text);
  }
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(w, WM_GETFONT, 0, 0));
  EXPECT_EQ(font, e.font == FONT ? static_cast<HFONT>(engineGlobals.font12) : nullptr);
  // An owner-drawn button also has an entry in the engine's own table, found by its control id.
  // The entry must name the same window and keep the same place, with right and bottom as sums:
  // the credit help button at 12, 556 with size 100 by 22 ends at 112, 578.
  if (_stricmp(e.className, "Button") == 0 && (e.style & BS_TYPEMASK) == BS_OWNERDRAW) {
    OwnerDrawnButton* b = FindOwnerDrawnButton(static_cast<u32>(e.id));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->window, w);
    // No button may start as hovered, or it would be drawn highlighted before the mouse has come
    // near it.
    EXPECT_EQ(b->hover, 0u);
    EXPECT_EQ(b->rect.left, e.x);
    EXPECT_EQ(b->rect.top, e.y);
    EXPECT_EQ(b->rect.right, e.x + e.width);
    EXPECT_EQ(b->rect.bottom, e.y + e.height);
  }
}

struct ColumnSpec {
  const char* text;
  int width;
  int format;
};

// Checks a report list's columns in order. The number comes from the header control, because the
// list view has no message that counts its columns.
void CheckColumns(HWND list, const std::vector<ColumnSpec>& columns) {
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  // An EXPECT, so a wrong count still lets the loop name the columns that differ. If a column is
  // missing altogether, the ASSERT on reading it ends the check.
  EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].text);
    char text[64] = "";
    LVCOLUMNA c = {};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&c)));
    EXPECT_STREQ(text, columns[i].text);
    EXPECT_EQ(c.cx, columns[i].width);
    // The first column always shows left-aligned.
    if (i > 0) {
      EXPECT_EQ(c.fmt & LVCFMT_JUSTIFYMASK, columns[i].format);
    }
  }
}

// Read back wide: the ANSI form gives at most 80 bytes of a tip.
std::string BalloonText(HWND balloon) {
  wchar_t text[512] = L"";
  TOOLINFOW tool = {};
  // The size of the structure without its last member. Common controls before version 6 refuse the
  // longer one, so this form is understood by either version.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  // A tooltip finds a tool by the pair of window and id, and here both are the main window. If no
  // tool matches, the buffer stays empty and the function returns "".
  tool.hwnd = mainWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(mainWindow);
  tool.lpszText = text;
  SendMessageW(balloon, TTM_GETTEXTW, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(&tool));
  char ansi[1024] = "";
  // Converted to the ANSI code page because the expected texts are narrow literals. In a
  // double-byte code page 511 characters and the terminator need at most 1023 bytes, so the buffer
  // of 1024 holds any text read above.
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
  return ansi;
}

// Gives MF_CHECKED or 0. GetMenuState answers with all bits set when there is no such item, which
// would read as checked here, so it is the unchecked cases that also show the item exists.
UINT AutoLoginMenuState() { return GetMenuState(GetMenu(mainWindow), 40004, MF_BYCOMMAND) & MF_CHECKED; }

// Gives -1 when nothing is selected.
int Selection(HWND combo) { return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)); }
// CB_GETLBTEXT is told no buffer size, so an item must fit in 63 bytes and a terminator. The
// labels read here are a few characters long.
std::string ComboItem(HWND combo, int i) {
  char text[64] = "";
  SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
  return text;
}

// One window for the checks of what the construction makes.
class MainWindowTest : public testing::Test {
 protected:
  // Builds the window once, before the first test of the suite. The tests share it and the
  // engine's globals, so one that changes a flag or the recorded boxes puts it back for the next.
  static void SetUpTestSuite() {
    Settings s;
    window_ = new BuiltWindow(s);
  }
  static void TearDownTestSuite() {
    // Must happen before another suite builds its own window, because handles such as mainWindow
    // and tabControl are single globals and can describe only one window at a time.
    delete window_;
    window_ = nullptr;
  }
  static BuiltWindow* window_;
};
BuiltWindow* MainWindowTest::window_ = nullptr;

}  // namespace

TEST_F(MainWindowTest, StartsCleanly) {
  // This value alone does not prove a good start, since a failed one gives 1 too. The empty box
  // list and the existing tab control complete the check.
  EXPECT_EQ(window_->created(), 1);
  EXPECT_TRUE(window_->boxes_.boxes.empty());
  EXPECT_NE(tabControl, nullptr);
}

// Each kind of posted box has room for one pending message. The second call is dropped and does
// not replace the first, so after the loop the single box says "first". Opening it frees the kind
// again, and "third" becomes the second recorded box.
TEST_F(MainWindowTest, BoxesAPeerBringsAboutOpenFromTheMessageLoopOneOfAKindAtATime) {
  window_->boxes_.boxes.clear();
  ShowMessageAfterTick(POSTED_BOX_TABLE_ZIP, "에러", "first");
  ShowMessageAfterTick(POSTED_BOX_TABLE_ZIP, "에러", "second");
  // The call must only post. A box opened right here would run its own message loop inside
  // whatever code called.
  EXPECT_TRUE(window_->boxes_.boxes.empty()) << "not inside the caller";
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ASSERT_EQ(window_->boxes_.boxes.size(), 1u);
  EXPECT_EQ(window_->boxes_.boxes[0].text, "first");
  // Once it is closed, the next one of its kind may come.
  ShowMessageAfterTick(POSTED_BOX_TABLE_ZIP, "에러", "third");
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ASSERT_EQ(window_->boxes_.boxes.size(), 2u);
  EXPECT_EQ(window_->boxes_.boxes[1].text, "third");
  window_->boxes_.boxes.clear();
}

// The exit step runs inside a tick, which the message loop serves before the posted
// box; the box then finds the program ending and does not open over it.
TEST_F(MainWindowTest, APostedBoxIsDroppedOnceTheProgramIsEnding) {
  window_->boxes_.boxes.clear();
  // The state is a global that the later tests rely on, so it is kept here and put back after the
  // drop.
  u32 savedState = appState;
  ShowMessageAfterTick(POSTED_BOX_UPLOADS_FULL, "경고", "전송중인 파일이 너무 많습니다.");
  // Set after the posting and before the queue is served, which gives the order of the real case:
  // the box is already waiting when the program starts to end.
  appState = APP_EXITING;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_TRUE(window_->boxes_.boxes.empty());
  // Has to come before the next post is served, or that box would be dropped for the same reason
  // and nothing would show that the kind is free again.
  appState = savedState;
  // Dropped, not left pending: the next one of its kind still comes.
  ShowMessageAfterTick(POSTED_BOX_UPLOADS_FULL, "경고", "again");
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ASSERT_EQ(window_->boxes_.boxes.size(), 1u);
  EXPECT_EQ(window_->boxes_.boxes[0].text, "again");
  window_->boxes_.boxes.clear();
}

TEST_F(MainWindowTest, ControlsOfTheMainWindowAndThePages) {
  const DWORD LIST = WS_BORDER | LVS_REPORT;
  // Only the first page is open at the start, so among the children of the tab control the page 0
  // buttons are shown and the rest hidden. The tab control and the lists are expected at 0, 0 with
  // no size, because this is their state before any layout. Ids matter for the buttons; the other
  // controls here have id 0.
  const Expected controls[] = {
      {"status line", &statusLine, MAIN, "Static", 0, SS_LEFTNOWORDWRAP, 264, 5, 600, 12,
       "현재Zek:0           접속후수입:0         접속후지출:0         받는파일:0   보내는파일:0  ", FONT, SHOWN, 0},
      {"credit text", &creditText, MAIN, "Static", 0, SS_LEFT, 50, 545, 300, 24, "다운로드속도 정상", FONT, SHOWN, 0},
      {"speed icon", &speedIcon, MAIN, "Static", 0, SS_ICON, 22, 543, ANY, ANY, nullptr, NO_FONT, SHOWN, 0},
      {"credit help", &creditHelpButton, MAIN, "Button", 1170, BS_OWNERDRAW, 12, 556, 100, 22, "Zek 도움말", FONT,
       SHOWN, 0},
      {"search edit", &searchEdit.window, MAIN, "Edit", 0, ES_AUTOHSCROLL, 10, 1, 120, 20, "", FONT, SHOWN,
       WS_EX_STATICEDGE},
      {"search button", &searchButton, MAIN, "Button", 1153, BS_OWNERDRAW, 140, 0, 76, 22, "검색", FONT, SHOWN, 0},
      {"progress", &searchProgress, MAIN, "msctls_progress32", 0, PBS_SMOOTH, 10, 24, 310, 8, nullptr, NO_FONT, SHOWN,
       0},
      {"tab control", &tabControl, MAIN, "SysTabControl32", 0,
       WS_CLIPSIBLINGS | TCS_FOCUSNEVER | TCS_OWNERDRAWFIXED | TCS_FORCEICONLEFT, 0, 0, 0, 0, nullptr, FONT, SHOWN, 0},
      // Result tabs.
      {"result filter", &resultFilterEdit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 10, 30, 120, 20, "", FONT, HIDDEN,
       WS_EX_STATICEDGE},
      {"within results", &resultFilterButton, TAB, "Button", 1162, BS_OWNERDRAW, 140, 29, 88, 22, "결과내검색", FONT,
       HIDDEN, 0},
      {"browse filter", &browseFilterEdit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 260, 30, 120, 20, "", FONT, HIDDEN,
       WS_EX_STATICEDGE},
      {"in files", &browseFilterButton, TAB, "Button", 1174, BS_OWNERDRAW, 390, 29, 102, 22, "파일에서검색", FONT,
       HIDDEN, 0},
      {"refresh list", &refreshListButton, TAB, "Button", 1177, BS_OWNERDRAW, 50, 29, 112, 22, "리스트새로고침", FONT,
       HIDDEN, 0},
      {"count label", &countLabel, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 566, 34, 42, 12, " 0      ", FONT, HIDDEN, 0},
      {"count icon", &countIcon, TAB, "Static", 0, SS_ICON, 550, 31, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"selection label", &selectionLabel, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 636, 34, 120, 12, " 0 (0Kb)      ", FONT, HIDDEN,
       0},
      {"selection icon", &selectionIcon, TAB, "Static", 0, SS_ICON, 620, 31, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      // Page 0.
      {"back", &backButton, TAB, "Button", 1178, BS_OWNERDRAW, 10, 29, 52, 22, "뒤로", FONT, SHOWN, 0},
      {"forward", &forwardButton, TAB, "Button", 1179, BS_OWNERDRAW, 72, 29, 66, 22, "앞으로", FONT, SHOWN, 0},
      {"stop", &stopButton, TAB, "Button", 1180, BS_OWNERDRAW, 148, 29, 52, 22, "정지", FONT, SHOWN, 0},
      {"home", &homeButton, TAB, "Button", 1181, BS_OWNERDRAW, 210, 29, 40, 22, "홈", FONT, SHOWN, 0},
      {"refresh", &refreshButton, TAB, "Button", 1182, BS_OWNERDRAW, 260, 29, 76, 22, "새로고침", FONT, SHOWN, 0},
      // Page 1.
      {"server list", &serverListView, TAB, "SysListView32", 0, LIST | LVS_SINGLESEL, 0, 0, 0, 0, nullptr, FONT, HIDDEN,
       0},
      {"category list", &categoryListView, TAB, "SysListView32", 0, LIST | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, 0, 0, 0,
       0, nullptr, FONT, HIDDEN, 0},
      {"friend list", &friendListView, TAB, "SysListView32", 0, LIST, 0, 0, 0, 0, nullptr, FONT, HIDDEN, 0},
      {"server filter", &serverFilterEdit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 144, 30, 120, 20, "", FONT, HIDDEN,
       WS_EX_STATICEDGE},
      {"search titles", &titleSearchButton, TAB, "Button", 1173, BS_OWNERDRAW, 268, 29, 124, 22, "서버제목에서검색",
       FONT, HIDDEN, 0},
      {"reload list", &reloadListButton, TAB, "Button", 1172, BS_OWNERDRAW, 10, 29, 102, 22, "목록새로받기", FONT,
       HIDDEN, 0},
      {"own server", &ownServerButton, TAB, "Button", 1175, BS_OWNERDRAW, 650, 29, 112, 22, "내서버접속하기", FONT,
       HIDDEN, 0},
      {"id combobox", &idCombo, TAB, "ComboBox", 0, CBS_DROPDOWN, 400, 29, 96, 200, "", FONT, HIDDEN, 0},
      {"browse by id", &browseByIdButton, TAB, "Button", 1176, BS_OWNERDRAW, 500, 29, 124, 22, "아이디로접속하기", FONT,
       HIDDEN, 0},
      // Pages 3 and 4.
      {"download list", &downloadListView, TAB, "SysListView32", 0, LIST | LVS_NOSORTHEADER, 0, 0, 0, 0, nullptr, FONT,
       HIDDEN, 0},
      {"remove finished", &removeFinishedButton, TAB, "Button", 1167, BS_OWNERDRAW, 20, 29, 112, 22, "완료된파일삭제",
       FONT, HIDDEN, 0},
      {"open folder", &openDownloadFolderButton, TAB, "Button", 1169, BS_OWNERDRAW, 200, 29, 126, 22,
       "다운로드폴더열기", FONT, HIDDEN, 0},
      {"upload list", &uploadListView, TAB, "SysListView32", 0, LIST | LVS_NOSORTHEADER, 0, 0, 0, 0, nullptr, FONT,
       HIDDEN, 0},
      {"clear uploads", &clearUploadsButton, TAB, "Button", 1168, BS_OWNERDRAW, 20, 29, 196, 22,
       "리스트삭제(전송중인파일제외)", FONT, HIDDEN, 0},
  };
  for (const Expected& e : controls) CheckControl(e);

  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    SCOPED_TRACE(i);
    // The three windows of one result slot. The browse list shows the system's image list, and
    // without LVS_SHAREIMAGELISTS a list view destroys its image list when it closes, so that
    // style is demanded here.
    const Expected slot[] = {
        {"result list", &resultLists[i], TAB, "SysListView32", 0, LIST, 0, 0, 0, 0, nullptr, FONT, HIDDEN, 0},
        {"browse list", &browseLists[i], TAB, "SysListView32", 0, LIST | LVS_SHAREIMAGELISTS, 0, 0, 0, 0, nullptr, FONT,
         HIDDEN, 0},
        {"folder tree", &folderTrees[i], TAB, "SysTreeView32", 0,
         WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0, 0, 0, nullptr, FONT,
         HIDDEN, 0},
    };
    for (const Expected& e : slot) CheckControl(e);
  }
  // The speed icon shows the normal class at start.
  EXPECT_EQ(shownSpeedClass, 0u);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(speedIcon, STM_GETICON, 0, 0)), iconSpeedNormal);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(countIcon, STM_GETICON, 0, 0)), iconCount);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(selectionIcon, STM_GETICON, 0, 0)), iconSelection);
  // With FALSE as its first argument the message returns the upper end of the range.
  EXPECT_EQ(SendMessageA(searchProgress, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(SendMessageA(searchProgress, PBM_GETPOS, 0, 0), 0);
}

TEST_F(MainWindowTest, IconsAreLoadedInTheirOrder) {
  for (HICON icon : {iconSpeedNormal, iconSpeedReduced, iconSpeedLowest, iconWarning, iconInformation, iconAdult,
                     iconCount, iconSelection}) {
    // GetIconInfo fails on a handle that is not a live icon, which makes it the check. On success
    // it creates two bitmaps that belong to the caller, so both are deleted for every icon.
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // The speed setter picks the icon of each class.
  for (u32 id : {ICON_SPEED_LOWEST, ICON_SPEED_REDUCED, ICON_SPEED_NORMAL}) {
    // The loop ends with the normal class, which leaves the shared window showing the icon it
    // started with.
    SetSpeedIcon(id);
    HICON shown = reinterpret_cast<HICON>(SendMessageA(speedIcon, STM_GETICON, 0, 0));
    EXPECT_EQ(shown, id == ICON_SPEED_LOWEST ? iconSpeedLowest : id == ICON_SPEED_REDUCED ? iconSpeedReduced
                                                                                         : iconSpeedNormal);
  }
}

TEST_F(MainWindowTest, TabControlHasFiveFixedTabs) {
  // The trailing spaces are part of the labels and are compared too.
  const char* const names[] = {"메인    ", "서버리스트    ", "설정    ", "다운로드상태    ", "전송상태    "};
  ASSERT_EQ(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0), 5);
  for (int i = 0; i < 5; ++i) {
    char text[64] = "";
    TCITEMA item = {};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ASSERT_TRUE(SendMessageA(tabControl, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, names[i]);
  }
  EXPECT_EQ(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageA(tabControl, TCM_GETIMAGELIST, 0, 0)), tabImages);
  // The tab control runs the program's procedure in place of its own. The earlier one must have
  // been kept, because a replaced procedure is the only way to reach the control's normal
  // behaviour.
  EXPECT_EQ(ProcOf(tabControl), TabCtrlProc);
  EXPECT_NE(savedTabCtrlProc, nullptr);
  EXPECT_EQ(MainTabControl(), tabControl);
}

TEST_F(MainWindowTest, ImageListsHaveTheirSizesAndCounts) {
  struct Case {
    const char* name;
    HIMAGELIST list;
    int width, height, count;
  };
  // The category images are 24 high where the others are 16. In a report list the small images set
  // the least height of a row, so this size also makes the category rows taller.
  const Case cases[] = {{"tab", tabImages, 16, 16, 2},
                        {"folder", folderImages, 16, 16, 2},
                        {"category", categoryImages, 16, 24, 2},
                        {"friend", friendImages, 16, 16, 2},
                        {"transfer", transferImages, 16, 16, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.list, nullptr);
    int w = 0, h = 0;
    ImageList_GetIconSize(c.list, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(ImageList_GetImageCount(c.list), c.count);
  }
  // This list belongs to the system, and its size and contents differ between machines, so only
  // its existence is checked.
  EXPECT_NE(systemSmallIcons, nullptr);
}

TEST_F(MainWindowTest, ListsHaveTheirColumnsImagesAndProcedures) {
  const DWORD FULL_INFO = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
  const std::vector<ColumnSpec> result = {{"ID", 120, LVCFMT_LEFT},
                                          {"파일이름", 420, LVCFMT_LEFT},
                                          {"확장자", 50, LVCFMT_RIGHT},
                                          {"크기", 90, LVCFMT_RIGHT},
                                          {"Ping", 80, LVCFMT_RIGHT}};
  const std::vector<ColumnSpec> browse = {
      {"파일이름", 386, LVCFMT_LEFT}, {"확장자", 50, LVCFMT_RIGHT}, {"크기", 90, LVCFMT_RIGHT}};
  // A null procedure means that the row makes no claim about subclassing; the category list is the
  // one that uses it.
  struct Case {
    const char* name;
    HWND list;
    std::vector<ColumnSpec> columns;
    HIMAGELIST images;
    DWORD extended;
    WNDPROC procedure;
  };
  std::vector<Case> cases = {
      {"server", serverListView,
       {{"ID", 90, LVCFMT_CENTER},
        {"제목", 270, LVCFMT_LEFT},
        {"파일수", 50, LVCFMT_CENTER},
        {"총용량", 60, LVCFMT_CENTER},
        {"개설시간", 80, LVCFMT_CENTER}},
       tabImages, FULL_INFO, ServerListProc},
      {"category", categoryListView, {{"종류", 130, LVCFMT_CENTER}}, categoryImages, LVS_EX_FULLROWSELECT, nullptr},
      {"friend", friendListView, {{"친구리스트", 110, LVCFMT_CENTER}}, friendImages, FULL_INFO, FriendListProc},
      {"download", downloadListView,
       {{"ID", 90, LVCFMT_CENTER},
        {"파일이름", 200, LVCFMT_LEFT},
        {"크기", 80, LVCFMT_CENTER},
        {"받은량", 80, LVCFMT_CENTER},
        {"속도(cps)", 70, LVCFMT_CENTER},
        {"비율", 90, LVCFMT_CENTER},
        {"남은시간", 60, LVCFMT_CENTER},
        {"상태", 70, LVCFMT_CENTER},
        {"위치", 60, LVCFMT_LEFT}},
       transferImages, FULL_INFO, DownloadListProc},
      {"upload", uploadListView,
       {{"ID", 90, LVCFMT_CENTER},
        {"파일이름", 200, LVCFMT_LEFT},
        {"크기", 80, LVCFMT_CENTER},
        {"전송량", 80, LVCFMT_CENTER},
        {"속도(cps)", 80, LVCFMT_CENTER},
        {"비율", 90, LVCFMT_CENTER},
        {"남은시간", 60, LVCFMT_CENTER},
        {"상태", 80, LVCFMT_CENTER}},
       transferImages, FULL_INFO, UploadListProc},
  };
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    cases.push_back({"result", resultLists[i], result, tabImages, FULL_INFO, ResultListProc});
    cases.push_back({"browse", browseLists[i], browse, systemSmallIcons, FULL_INFO, BrowseListProc});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckColumns(c.list, c.columns);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageA(c.list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)), c.images);
    // Compared for equality, unlike the styles in CheckControl: an extended style that was not
    // asked for fails as well.
    EXPECT_EQ(static_cast<DWORD>(SendMessageA(c.list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)), c.extended);
    if (c.procedure) {
      EXPECT_EQ(ProcOf(c.list), c.procedure);
    }
    // Every image list is the program's own to destroy, or the system's.
    EXPECT_TRUE(StyleOf(c.list) & LVS_SHAREIMAGELISTS);
  }
  // The category row skipped the procedure check, so this at least rules out that the list was
  // given the procedure of the result lists.
  EXPECT_NE(ProcOf(categoryListView), ResultListProc);
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageA(folderTrees[i], TVM_GETIMAGELIST, TVSIL_NORMAL, 0)),
              folderImages);
    EXPECT_EQ(ProcOf(folderTrees[i]), FolderTreeProc);
  }
  for (WNDPROC saved : {savedResultListProc, savedBrowseListProc, savedFolderTreeProc, savedServerListProc,
                        savedFriendListProc, savedDownloadListProc, savedUploadListProc})
    EXPECT_NE(saved, nullptr);
  // One saved procedure serves all eight result lists: the list class's own.
  WNDCLASSA listClass = {};
  ASSERT_TRUE(GetClassInfoA(nullptr, WC_LISTVIEWA, &listClass));
  // The one saved value is written for several lists. Were it ever ResultListProc itself, passing
  // a message on would call the same procedure again without end.
  EXPECT_EQ(savedResultListProc, listClass.lpfnWndProc);
}

TEST_F(MainWindowTest, IdComboboxEditFieldIsSubclassed) {
  // A point near the top left corner lies over the edit field. ChildWindowFromPoint also finds
  // hidden children, which is needed because this page is not open, and it returns the combobox
  // itself when no child is there, hence the ASSERT below.
  POINT inside = {5, 5};
  HWND field = ChildWindowFromPoint(idCombo, inside);
  ASSERT_NE(field, idCombo);
  EXPECT_EQ(_stricmp(ClassOf(field).c_str(), "Edit"), 0);
  EXPECT_EQ(ProcOf(field), IdComboEditProc);
  EXPECT_NE(savedIdComboEditProc, nullptr);
  // Keys go on to the field's own procedure: typing still types, Enter included.
  SetWindowTextA(field, "");
  // Enter goes first, so that a replacement procedure which swallowed it or lost the field's state
  // would spoil the typing after it. The two characters must then arrive as "ki" in the combobox's
  // own text.
  SendMessageA(field, WM_KEYDOWN, VK_RETURN, 0);
  SendMessageA(field, WM_CHAR, 'k', 0);
  SendMessageA(field, WM_CHAR, 'i', 0);
  EXPECT_EQ(TextOf(idCombo), "ki");
}

TEST_F(MainWindowTest, WebViewsAreBlankChildWindows) {
  ASSERT_NE(bannerView, nullptr);
  ASSERT_NE(portalView, nullptr);
  struct Case {
    const char* name;
    CWebCtrl* view;
    HWND parent;
    DWORD border;
  };
  // The two views differ in their parent and in the border, which only the portal has.
  const Case cases[] = {{"banner", bannerView, mainWindow, 0}, {"portal", portalView, tabControl, WS_BORDER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = c.view->m_hWnd;
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetParent(w), c.parent);
    EXPECT_EQ(TextOf(w), "WebControl");
    EXPECT_TRUE(StyleOf(w) & WS_VISIBLE);
    EXPECT_EQ(StyleOf(w) & WS_BORDER, c.border);
    EXPECT_EQ(GetDlgCtrlID(w), 0);
    // Both views hold this role right after the creation, the portal included.
    EXPECT_EQ(c.view->m_nRole, WEBCTRL_BANNER);
    RECT r = PlaceIn(w);
    // Both still stand at their creation place; the positions in the layout rectangles are not
    // applied yet.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    // An empty address shows that the creation sent neither view to a page.
    EXPECT_EQ(c.view->lastUrl, "");
  }
  HINSTANCE program = GetModuleHandleA(nullptr);
  // MFC looks up resources and window classes through its module state, so both handles must name
  // the running program before MFC windows can be made in a program that does not start as an MFC
  // application.
  EXPECT_EQ(AfxGetModuleState()->m_hCurrentInstanceHandle, program);
  EXPECT_EQ(AfxGetModuleState()->m_hCurrentResourceHandle, program);
}

TEST_F(MainWindowTest, LayoutAndStartValues) {
  struct Case {
    const char* name;
    // A reference, so that the row reads the engine's own rectangle and not a copy.
    const LayoutRect& rect;
    LayoutRect expected;
  };
  const Case cases[] = {
      {"credit text", creditTextLayout, {35, 46, 300, 12}},
      {"speed icon", speedIconLayout, {17, 49, 16, 16}},
      {"tab control", tabControlLayout, {0, 36, 0, 100}},
      {"result lists", resultListLayout, {4, 58, 8, 164}},
      {"server list", serverListLayout, {144, 58, 260, 164}},
      {"category list", categoryListLayout, {4, 58, 138, 164}},
      {"friend list", friendListLayout, {114, 58, 110, 164}},
      {"download list", downloadListLayout, {4, 58, 8, 164}},
      {"upload list", uploadListLayout, {4, 58, 8, 164}},
      {"portal view", portalViewLayout, {4, 52, 8, 156}},
      {"banner view", bannerViewLayout, {302, 61, 300, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rect.x, c.expected.x);
    EXPECT_EQ(c.rect.y, c.expected.y);
    EXPECT_EQ(c.rect.a, c.expected.a);
    EXPECT_EQ(c.rect.b, c.expected.b);
  }
  for (const BrowseLayout& b : browseLayouts) {
    EXPECT_EQ(b.list.x, 260);
    EXPECT_EQ(b.list.a, 264);
    EXPECT_EQ(b.tree.x, 4);
    EXPECT_EQ(b.tree.a, 252);
    EXPECT_EQ(b.tree.b, 164);
  }
  // The same rectangle as in the control table, as edges: 12 + 100 is 112 and 556 + 22 is 578.
  EXPECT_EQ(creditHelpButtonRect.left, 12);
  EXPECT_EQ(creditHelpButtonRect.top, 556);
  EXPECT_EQ(creditHelpButtonRect.right, 112);
  EXPECT_EQ(creditHelpButtonRect.bottom, 578);
  EXPECT_EQ(creditHelpButtonOffset, 26);
  EXPECT_EQ(pressedCloseTab, 0u);
  EXPECT_EQ(resultSortAscending, 1u);
  EXPECT_EQ(serverSortAscending, 1u);
  EXPECT_EQ(friendSortAscending, 1u);
}

TEST_F(MainWindowTest, BalloonsCarryTheirTexts) {
  // The shared window is built with the tour off, so the help balloon holds a single space in
  // place of a tour text.
  EXPECT_EQ(BalloonText(helpBalloon), " ");
  EXPECT_EQ(BalloonText(serverInfoBalloon), "서버정보를 받는 중입니다.");
  EXPECT_EQ(BalloonText(creditBalloon),
            "Zek이 부족해서 다운로드속도가 변경 되었습니다.\r\n자세한 사항은 Zek 도움말을 참조하세요");
  for (HWND b : {helpBalloon, serverInfoBalloon, creditBalloon}) {
    // Accepts either way of asking, because GetParent returns the owner only for a window with the
    // popup style, while GW_OWNER names the owner directly.
    EXPECT_EQ(GetParent(b) == mainWindow || GetWindow(b, GW_OWNER) == mainWindow, true);
    EXPECT_TRUE(GetWindowLongA(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongA(b, GWL_STYLE) & TTS_BALLOON);
    // A tooltip breaks its text at line ends only once a maximum width is set, and the credit text
    // has two lines.
    EXPECT_EQ(SendMessageA(b, TTM_GETMAXTIPWIDTH, 0, 0), 350);
    EXPECT_EQ(SendMessageA(b, TTM_GETTOOLCOUNT, 0, 0), 1);
  }
  // The flags are unsigned and hold 0 or 1, so a sum of 0 means that none of the balloons has been
  // shown.
  EXPECT_EQ(helpBalloonShown + serverInfoBalloonShown + creditBalloonShown, 0u);
  EXPECT_EQ(tourStep, 0u);
  EXPECT_EQ(searchHelpAnchor.x, 24);
  EXPECT_EQ(searchHelpAnchor.y, 60);
  EXPECT_STREQ(tourTexts[3], "서버의 종류를 선택 하세요");
  EXPECT_EQ(tourAnchors[6].x, 440);
  EXPECT_EQ(tourAnchors[6].y, 490);
  EXPECT_EQ(tourAnchors[1].x, 722);
  EXPECT_EQ(tourAnchors[1].y, 238);
}

// The second call finds the flag already set and must leave it at 1. The flag is cleared at the
// end so that the shared window looks untouched to other tests.
TEST_F(MainWindowTest, CreditBalloonShowsOnce) {
  ShowCreditBalloon();
  EXPECT_EQ(creditBalloonShown, 1u);
  ShowCreditBalloon();
  EXPECT_EQ(creditBalloonShown, 1u);
  creditBalloonShown = 0;
}

// The new texts stay on the shared window. The test that expects the start texts is declared
// earlier and therefore runs first in the default order.
TEST_F(MainWindowTest, StatusAndCreditSetters) {
  SetStatusLineText("현재Zek:5");
  EXPECT_EQ(TextOf(statusLine), "현재Zek:5");
  SetCreditText("Zek이 부족합니다(다운속도최저)");
  EXPECT_EQ(TextOf(creditText), "Zek이 부족합니다(다운속도최저)");
}

TEST_F(MainWindowTest, SettingsPageControls) {
  const char* const WARNING =
      "  Pindo은 건전한 정보공유의 목적으로 사용하셔야 합니다.\r\n\r\n"
      "  상용자료 및 음란자료 유포시에는 민/형사상 처벌을\r\n  받을 수 있습니다.\r\n\r\n"
      "  미성년자에게 유해한 자료라 판단하시면 필히 성인전용\r\n  체크를 해주세요\r\n\r\n"
      "  위의 사항을 위배시에는 아이디 정지등 강력한 처벌을\r\n  받을 수 있습니다.";
  // The page is built with the rest although its tab is not open, so every row is hidden.
  // WS_DISABLED is listed for the two buttons that start greyed out, rebuilding the index and
  // stopping the server; for the others the table does not test whether they are enabled.
  const Expected controls[] = {
      {"warning frame", &warningFrame, TAB, "Button", 0, BS_GROUPBOX, 10, 50, 340, 195, "경고", FONT, HIDDEN, 0},
      {"warning text", &warningText, TAB, "Static", 0, SS_LEFT, 16, 70, 330, 150, WARNING, FONT, HIDDEN, 0},
      {"warning mark 1", &warningMarks[0], TAB, "Static", 0, SS_ICON, 12, 66, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"warning mark 4", &warningMarks[3], TAB, "Static", 0, SS_ICON, 12, 160, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"folder frame", &folderFrame, TAB, "Button", 0, BS_GROUPBOX, 356, 50, 400, 195, "폴더설정", FONT, HIDDEN, 0},
      {"download note", &downloadFolderNote, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 362, 70, 380, 12,
       "  파일을 다운로드 받을 폴더를 설정합니다.", FONT, HIDDEN, 0},
      {"download mark", &downloadFolderNoteMark, TAB, "Static", 0, SS_ICON, 359, 68, ANY, ANY, nullptr, NO_FONT,
       HIDDEN, 0},
      {"download label", &downloadFolderLabel, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 362, 90, 60, 12, "다운폴더:",
       FONT, HIDDEN, 0},
      {"download edit", &downloadFolderEdit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 422, 87, 270, 18, "C:\\down",
       FONT, HIDDEN, WS_EX_STATICEDGE},
      {"download button", &downloadFolderButton, TAB, "Button", 1154, BS_OWNERDRAW, 704, 86, 20, 20, "", FONT, HIDDEN,
       0},
      {"share note", &shareFolderNote, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 362, 130, 380, 12,
       "  파일을 공유할 폴더를 설정합니다.(최소1개 최대3개 설정)", FONT, HIDDEN, 0},
      {"share mark", &shareFolderNoteMark, TAB, "Static", 0, SS_ICON, 359, 128, ANY, ANY, nullptr, NO_FONT, HIDDEN,
       0},
      {"share label", &shareFolderLabel, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 362, 150, 60, 12, "공유폴더:", FONT,
       HIDDEN, 0},
      {"share edit 1", &shareFolder1Edit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 422, 147, 270, 18, "C:\\one", FONT,
       HIDDEN, WS_EX_STATICEDGE},
      {"share edit 2", &shareFolder2Edit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 422, 169, 270, 18, "C:\\two", FONT,
       HIDDEN, WS_EX_STATICEDGE},
      {"share edit 3", &shareFolder3Edit.window, TAB, "Edit", 0, ES_AUTOHSCROLL, 422, 191, 270, 18, "C:\\three", FONT,
       HIDDEN, WS_EX_STATICEDGE},
      {"share button 1", &shareFolderButtons[0], TAB, "Button", 1155, BS_OWNERDRAW, 704, 146, 20, 20, "", FONT,
       HIDDEN, 0},
      {"share button 2", &shareFolderButtons[1], TAB, "Button", 1156, BS_OWNERDRAW, 704, 168, 20, 20, "", FONT,
       HIDDEN, 0},
      {"share button 3", &shareFolderButtons[2], TAB, "Button", 1157, BS_OWNERDRAW, 704, 190, 20, 20, "", FONT,
       HIDDEN, 0},
      {"share check 2", &shareFolder2Check, TAB, "Button", 1163, BS_CHECKBOX, 401, 169, 18, 18, "", FONT, HIDDEN, 0},
      {"share check 3", &shareFolder3Check, TAB, "Button", 1164, BS_CHECKBOX, 401, 191, 18, 18, "", FONT, HIDDEN, 0},
      {"adult mark", &adultMark, TAB, "Static", 0, SS_ICON, 400, 218, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"adult check", &adultCheck, TAB, "Button", 1165, BS_CHECKBOX, 422, 216, 300, 22,
       "성인전용(19세이상 정보일 경우 필히 체크 하세요)", FONT, HIDDEN, 0},
      {"index frame", &shareIndexFrame, TAB, "Button", 0, BS_GROUPBOX, 10, 260, 336, 190, "파일DB", FONT, HIDDEN, 0},
      {"index note", &shareIndexNote, TAB, "Static", 0, SS_LEFT, 16, 290, 320, 24,
       "  공유할 파일DB를 업데이트 합니다.\r\n  공유폴더 변경시 새로운 파일DB로 업데이트 하십시오", FONT, HIDDEN, 0},
      {"index mark", &shareIndexNoteMark, TAB, "Static", 0, SS_ICON, 13, 288, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"rebuild index", &rebuildIndexButton, TAB, "Button", 1166, BS_OWNERDRAW | WS_DISABLED, 112, 345, 116, 22,
       "파일DB업데이트", FONT, HIDDEN, 0},
      {"server frame", &serverFrame, TAB, "Button", 0, BS_GROUPBOX, 356, 260, 400, 190, "서버설정", FONT, HIDDEN, 0},
      {"server note", &serverNote, TAB, "Static", 0, SS_LEFT, 362, 280, 390, 12, "  서버의 제목과 종류를 설정합니다.",
       FONT, HIDDEN, 0},
      {"server mark", &serverNoteMark, TAB, "Static", 0, SS_ICON, 359, 278, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"category label", &categoryLabel, TAB, "Static", 0, SS_LEFT, 362, 304, 30, 12, "종류:", FONT, HIDDEN, 0},
      {"category combo", &categoryCombo, TAB, "ComboBox", 1171, CBS_DROPDOWNLIST, 396, 300, 80, 200, nullptr, FONT,
       HIDDEN, 0},
      {"title label", &titleLabel, TAB, "Static", 0, SS_LEFT, 362, 328, 30, 12, "제목:", FONT, HIDDEN, 0},
      {"title edit", &serverTitleEdit.window, TAB, "Edit", 0, 0, 396, 324, 300, 18, "my server", FONT, HIDDEN,
       WS_EX_STATICEDGE},
      {"mode note", &serverModeNote, TAB, "Static", 0, SS_LEFT, 362, 354, 390, 36,
       "  서버모드를 시작하거나 중지 합니다.\r\n"
       "  방화벽,NAT(Network Address Translation),인터넷 공유기를 사용한\r\n"
       "  가상IP를 사용하는 경우는 서버역할을 할 수 없습니다.",
       FONT, HIDDEN, 0},
      {"mode mark", &serverModeNoteMark, TAB, "Static", 0, SS_ICON, 359, 352, ANY, ANY, nullptr, NO_FONT, HIDDEN, 0},
      {"start server", &startServerButton, TAB, "Button", 1158, BS_OWNERDRAW, 370, 399, 100, 22, "서버시작", FONT,
       HIDDEN, 0},
      {"stop server", &stopServerButton, TAB, "Button", 1159, BS_OWNERDRAW | WS_DISABLED, 480, 399, 100, 22,
       "서버중지", FONT, HIDDEN, 0},
      {"auto start", &autoStartCheck, TAB, "Button", 1160, BS_CHECKBOX, 594, 399, 160, 22, "프로그램시작시 자동시작",
       FONT, HIDDEN, 0},
      {"upload limit", &uploadLimitCombo, TAB, "ComboBox", 1161, CBS_DROPDOWNLIST, 678, 424, 50, 200, nullptr, FONT,
       HIDDEN, 0},
      {"limit label", &uploadLimitLabel, TAB, "Static", 0, SS_LEFTNOWORDWRAP, 594, 428, 80, 12, "다운로드제한:", FONT,
       HIDDEN, 0},
  };
  for (const Expected& e : controls) CheckControl(e);
  // The table only tests for bits that are present, so a style that must be missing needs its own
  // line. Without ES_AUTOHSCROLL the field takes no more text than fits its width, which limits
  // the title.
  EXPECT_FALSE(GetWindowLongA(serverTitleEdit.window, GWL_STYLE) & ES_AUTOHSCROLL);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(warningMarks[1], STM_GETICON, 0, 0)), iconWarning);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(shareIndexNoteMark, STM_GETICON, 0, 0)), iconInformation);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(adultMark, STM_GETICON, 0, 0)), iconAdult);

  const char* const categories[] = {"동영상", "이미지", "음악", "유틸리티", "게임", "문서", "기타"};
  // An ASSERT, because the loop after it reads items by index.
  ASSERT_EQ(SendMessageA(categoryCombo, CB_GETCOUNT, 0, 0), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ComboItem(categoryCombo, i), categories[i]);
  // The stored category 2 is used as the index unchanged, which selects "음악".
  EXPECT_EQ(Selection(categoryCombo), 2);
  ASSERT_EQ(SendMessageA(uploadLimitCombo, CB_GETCOUNT, 0, 0), 10);
  EXPECT_EQ(ComboItem(uploadLimitCombo, 0), "1명");
  EXPECT_EQ(ComboItem(uploadLimitCombo, 9), "10명");
  // The stored limit 3 is one more than its index, so this is the item "3명".
  EXPECT_EQ(Selection(uploadLimitCombo), 2);

  // Every window of the page is in the page's list, each once, in the order made.
  std::vector<HWND> all(settingsPageWindows, settingsPageWindows + SETTINGS_PAGE_WINDOWS);
  EXPECT_EQ(all.front(), warningFrame);
  EXPECT_EQ(all.back(), uploadLimitLabel);
  // A window missing from the list would not be switched with the page, and one listed twice is a
  // sign that another was left out.
  for (const Expected& e : controls) EXPECT_EQ(std::count(all.begin(), all.end(), *e.window), 1) << e.name;
  // Also catches an empty entry, since a null handle has no parent.
  for (HWND w : all) EXPECT_EQ(GetParent(w), tabControl);
}

// Values of the settings that the construction applies, over a few stored settings.
TEST(MainWindowSettings, ControlsFollowTheStoredSettings) {
  struct Case {
    const char* name;
    Settings stored;
    const char* title;  // as shown and as kept in memory
    const char* helpText;
  };
  // The first two rows take the ends of both ranges: limit 1 with category 6, then limit 10 with
  // category 0, which must select the indexes 0 and 6, then 9 and 0. Each also switches off a
  // different share folder.
  Settings first;
  first.uploadLimit = 1;
  first.serverCategory = 6;
  first.tourState = TOUR_SEARCH_HELP;
  // Needs the constructor's patch of the settings file; without credentials in the head the loader
  // would turn it off again.
  first.autoLogin = 1;
  first.shareFolder2Enabled = 0;
  first.adultContent = 1;
  first.autoStartServer = 1;
  first.title = "a badword server";
  Settings second;
  second.uploadLimit = 10;
  second.serverCategory = 0;
  second.tourState = TOUR_SETTINGS;
  second.shareFolder3Enabled = 0;
  second.title = "naughty things";
  // A tour state that has no text of its own must leave the help balloon with the single space.
  Settings odd;
  odd.tourState = 5;
  const Case cases[] = {
      {"first run", first, "a ####### server",
       "파일을 검색 하시려면 이곳에 검색어를 치고 검색을 하세요\r\n검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다."},
      {"settings tour", second, "####### things", "파일을 공유하는 개인서버를 띄우시려면\r\n설정 메뉴를 클릭하세요"},
      {"unknown tour state", odd, "my server", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each window is torn down completely before the next one
    // is built on the same globals.
    BuiltWindow window(c.stored);
    ASSERT_EQ(window.created(), 1);
    ASSERT_NE(tabControl, nullptr);
    EXPECT_EQ(Selection(uploadLimitCombo), static_cast<int>(c.stored.uploadLimit) - 1);
    EXPECT_EQ(Selection(categoryCombo), static_cast<int>(c.stored.serverCategory));
    EXPECT_EQ(TextOf(serverTitleEdit.window), c.title);
    // The masked title must also replace the one in memory, because the edit field alone would
    // hide that the engine still holds the filtered word.
    EXPECT_STREQ(settings.serverTitle, c.title);
    EXPECT_EQ(BalloonText(helpBalloon), c.helpText);
    EXPECT_EQ(settings.autoLogin, c.stored.autoLogin);
    EXPECT_EQ(AutoLoginMenuState(), c.stored.autoLogin ? static_cast<UINT>(MF_CHECKED) : 0u);
    EXPECT_EQ(SendMessageA(adultCheck, BM_GETCHECK, 0, 0), c.stored.adultContent ? 1 : 0);
    EXPECT_EQ(SendMessageA(autoStartCheck, BM_GETCHECK, 0, 0), c.stored.autoStartServer ? 1 : 0);
    // A share folder switched off shows its text but takes no input.
    struct Share {
      HWND check, button;
      // A reference to the engine's edit box, so its window handle is read from the live object.
      EditBox& edit;
      u32 enabled;
      const char* text;
    };
    const Share shares[] = {{shareFolder2Check, shareFolderButtons[1], shareFolder2Edit, c.stored.shareFolder2Enabled,
                             "C:\\two"},
                            {shareFolder3Check, shareFolderButtons[2], shareFolder3Edit, c.stored.shareFolder3Enabled,
                             "C:\\three"}};
    for (const Share& s : shares) {
      EXPECT_EQ(SendMessageA(s.check, BM_GETCHECK, 0, 0), s.enabled ? 1 : 0);
      EXPECT_EQ(IsWindowEnabled(s.button) != 0, s.enabled != 0);
      EXPECT_EQ(IsWindowEnabled(s.edit.window) != 0, s.enabled != 0);
      // The check box has to stay usable, as it is the way to switch the folder on again.
      EXPECT_TRUE(IsWindowEnabled(s.check));
      // The loader empties a folder that is switched off.
      EXPECT_EQ(TextOf(s.edit.window), s.enabled ? s.text : "");
    }
    // The first share folder has no check box, so its button is enabled whatever is stored.
    EXPECT_TRUE(IsWindowEnabled(shareFolderButtons[0]));
  }
}

// A share folder switched off keeps showing its text, while its edit and picker
// take no input.
TEST(MainWindowSettings, SwitchedOffShareFolderShowsItsText) {
  Settings s;
  BuiltWindow window(s);
  ASSERT_NE(tabControl, nullptr);
  // Changed in memory after the start, because a folder stored as switched off is emptied on
  // loading and there would be no text left to show. Building the page again then applies these
  // values to new controls, and the globals name those.
  settings.shareFolder2Enabled = 0;
  CopyText(settings.shareFolder2, "C:\\kept");
  BuildSettingsPage();
  EXPECT_EQ(TextOf(shareFolder2Edit.window), "C:\\kept");
  EXPECT_FALSE(IsWindowEnabled(shareFolder2Edit.window));
  EXPECT_FALSE(IsWindowEnabled(shareFolderButtons[1]));
  EXPECT_EQ(SendMessageA(shareFolder2Check, BM_GETCHECK, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(shareFolder3Edit.window));
}

// The tear-down closes what it owns and leaves what goes with the main window.
TEST(MainWindowTearDown, ClosesPagesGraphicsAndViews) {
  Settings s;
  BuiltWindow window(s);
  ASSERT_EQ(window.created(), 1);
  // The handles are copied now, because the tear-down sets both view pointers to null and clears
  // the globals of the edit boxes.
  HWND tab = tabControl, portal = portalView->m_hWnd, banner = bannerView->m_hWnd;
  HWND search = searchEdit.window, title = serverTitleEdit.window;
  std::vector<HWND> lists;
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    lists.push_back(resultLists[i]);
    lists.push_back(browseLists[i]);
    lists.push_back(folderTrees[i]);
  }
  HBITMAP bitmap = tabBitmap;
  // Sends the destroy message while the object lives on, so the checks below see the state between
  // the tear-down and the end of the main window.
  window.Destroy();

  EXPECT_EQ(portalView, nullptr);
  EXPECT_EQ(bannerView, nullptr);
  for (HWND w : {tab, portal, banner, search, title}) EXPECT_FALSE(IsWindow(w));
  for (HWND w : lists) EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(searchEdit.window, nullptr);
  BITMAP info;
  // GetObject returns 0 for a handle that no longer exists, so this shows the bitmap was really
  // deleted.
  EXPECT_EQ(GetObjectA(bitmap, sizeof info, &info), 0);
  // The globals must be null as well as released, or a later destroy handling would release the
  // same handles twice.
  for (HIMAGELIST l : {tabImages, folderImages, categoryImages, friendImages, transferImages}) EXPECT_EQ(l, nullptr);
  for (HICON i : {iconSpeedNormal, iconSpeedReduced, iconSpeedLowest, iconWarning, iconInformation, iconAdult,
                  iconCount, iconSelection})
    EXPECT_EQ(i, nullptr);
  // What goes with the main window stays.
  for (HWND w : {statusLine, creditText, speedIcon, creditHelpButton, searchButton, searchProgress, helpBalloon,
                 serverInfoBalloon, creditBalloon})
    EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(window.boxes_.boxes.empty());
}

// After a failed engine start the destroy handling touches nothing of the window's.
TEST(MainWindowTearDown, FailedStartTouchesNothing) {
  // A window of the test's own, as parent for a list that the tear-down could close by mistake.
  // The objects made here are put into the engine's globals as bait, and all of them must survive.
  HWND parking = CreateWindowA("static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND list = CreateWindowA(WC_LISTVIEWA, "", WS_CHILD, 0, 0, 10, 10, parking, nullptr, nullptr, nullptr);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8, 1, 1);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 1, nullptr);
  // The loaded icon is shared by the system and must not be destroyed. The copy belongs to the
  // test, which can check and destroy it.
  HICON icon = CopyIcon(LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION)));
  resultLists[0] = list;
  tabImages = images;
  tabBitmap = bitmap;
  iconWarning = icon;
  portalView = nullptr;
  {
    Settings s;
    // With false the filter file is not written, which makes the engine start fail with the
    // message checked below.
    BuiltWindow window(s, false);
    EXPECT_EQ(window.created(), 1);
    ASSERT_EQ(window.boxes_.boxes.size(), 1u);
    EXPECT_EQ(window.boxes_.boxes[0].text, "Pindos.dat파일이 없습니다. 재설치를 하세요");
    EXPECT_EQ(tabControl, nullptr);
  }
  // The inner block has ended, so the checks from here on cover both the failed start and the
  // destruction of its window.
  EXPECT_TRUE(IsWindow(list));
  EXPECT_EQ(ImageList_GetImageCount(images), 0);
  // A new image list is empty, so the count of 0 says little; that destroying it succeeds shows
  // that it was still alive.
  EXPECT_TRUE(ImageList_Destroy(images));
  BITMAP info;
  EXPECT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
  ICONINFO iconInfo;
  EXPECT_TRUE(GetIconInfo(icon, &iconInfo));
  DeleteObject(iconInfo.hbmColor);
  DeleteObject(iconInfo.hbmMask);
  DeleteObject(bitmap);
  DestroyIcon(icon);
  // Takes the list view with it, since that is its child.
  DestroyWindow(parking);
  // The objects are gone, so the globals are cleared to keep a later window or tear-down from
  // using dead handles.
  resultLists[0] = nullptr;
  tabImages = nullptr;
  tabBitmap = nullptr;
  iconWarning = nullptr;
}
