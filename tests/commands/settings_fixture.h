// The settings page built on a tab control of the test's main window, with the
// server-list and transfer lists the commands touch, a scripted folder picker, a
// recording portal view and a scripted central link.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "central/support/fake_central_io.h"
#include "client/engine/edit_box.h"
#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/main_window.h"
#include "client/ui/server_control.h"
#include "client/ui/settings_page.h"
#include "client/ui/web_ctrl.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

// The picker's answers in turn; once they run out it is cancelled. Each call's
// title and the folder it was to open at are kept.
struct PickerScript {
  // Static, so the script outlives a test and SetUp has to reset it. Answers are used up from the
  // front, while titles and starts gain one entry per call, cancelled calls included, so entry 0
  // of both describes the first call.
  static inline std::vector<std::string> picks, titles, starts;
  static int Pick(const char* title, char* out) {
    titles.push_back(title);
    starts.push_back(folderDialogStartPath);
    if (picks.empty()) return 0;
    // The answer is copied out before it is erased, because erasing destroys the string that
    // c_str() points into.
    CopyText(out, FOLDER_ROOM, picks.front().c_str());
    picks.erase(picks.begin());
    return 1;
  }
  static void Reset(std::vector<std::string> next) {
    picks = std::move(next);
    titles.clear();
    starts.clear();
  }
};

// Text over 299 characters comes back cut. If there is no window or no text, the zeroed buffer
// gives an empty string.
inline std::string EditText(const EditBox& box) {
  char text[300] = {};
  GetWindowTextA(box.window, text, sizeof text);
  return text;
}

// The window's own shown flag (its parents may be hidden).
inline bool Shown(HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

inline bool Enabled(HWND w) { return IsWindowEnabled(w) != FALSE; }

// Only BST_CHECKED counts, so a box in the indeterminate state reads as 0.
inline u32 Checked(HWND w) { return SendMessageA(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0; }

class SettingsPageFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The tab and list-view window classes must be registered before Child creates controls of
    // those classes.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    moduleInstance = GetModuleHandleA(nullptr);
    // These globals are replaced for the length of the test, and TearDown puts the saved values
    // back.
    savedMain = mainWindow;
    savedDownloadList = downloadListView;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = moduleInstance;
    wc.lpszClassName = "CommandsTestMain";
    RegisterClassA(&wc);  // fails harmlessly once registered
    mainWindow = CreateWindowA("CommandsTestMain", "main", WS_OVERLAPPEDWINDOW, 0, 0, 810, 600, nullptr,
                               LoadMenuA(moduleInstance, MAKEINTRESOURCEA(115)), moduleInstance, nullptr);
    // A failed assertion here ends SetUp and skips the test body, but gtest still calls TearDown.
    ASSERT_TRUE(mainWindow);
    tabControl = Child(mainWindow, WC_TABCONTROLA, WS_CLIPSIBLINGS, 0, 36, 800, 500);
    // The order fixes the tab indexes that SelectTab takes: 0 for the first label, 2 for "설정", 4
    // for the last.
    for (const char* t : {"메인", "서버리스트", "설정", "다운로드상태", "전송상태"}) {
      TCITEMA item = {};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<char*>(t);
      // The current count is used as the insert position, so each tab goes to the end.
      int n = static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0));
      SendMessageA(tabControl, TCM_INSERTITEMA, n, reinterpret_cast<LPARAM>(&item));
    }
    SetDefaultSettings();
    // Must follow SetDefaultSettings and precede BuildSettingsPage, so that the page is built with
    // both extra share folders switched on.
    settings.shareFolder2Enabled = settings.shareFolder3Enabled = 1;
    // The edit boxes do not exist yet, so this call only fills in the paths. A test that calls it
    // again later also refreshes the boxes.
    SetUpFolders();
    BuildSettingsPage();
    // The three lists are children of the tab control and lie at the same place, so tests tell
    // them apart by handle, not by position.
    downloadListView = List();
    uploadListView = List();
    serverListView = List();
    reloadListButton = Child(tabControl, "button", 0, 0, 0, 50, 20, "목록새로받기");
    // Owned by the fixture. TearDown deletes it and clears the pointer.
    portalView = new CWebCtrl;
    savedPicker = folderPicker;
    folderPicker = PickerScript::Pick;
    // Drops answers and records left by an earlier test. With no picks, the picker reports a
    // cancel until the test scripts some.
    PickerScript::Reset({});
  }

  // Undoes SetUp while the windows still exist: first the picker and the portal view, then the
  // edit boxes, then the main window with its remaining children, and last the globals that held
  // their handles.
  void TearDown() override {
    folderPicker = savedPicker;
    delete portalView;
    portalView = nullptr;
    EditBox* edits[] = {&downloadFolderEdit, &shareFolder1Edit, &shareFolder2Edit, &shareFolder3Edit,
                        &serverTitleEdit};
    // Destroy also clears each box's window handle, which SetUpFolders checks in the next test's
    // SetUp.
    for (EditBox* e : edits) e->Destroy();
    // The menu handle has to be fetched while the window exists, since GetMenu needs a live
    // window.
    HMENU menu = GetMenu(mainWindow);
    DestroyWindow(mainWindow);
    if (menu) DestroyMenu(menu);
    mainWindow = savedMain;
    downloadListView = savedDownloadList;
    // The child windows went with the main window. Clearing the handles keeps the next test from
    // starting with stale ones.
    for (u32 i = 0; i < SETTINGS_PAGE_WINDOWS; ++i) settingsPageWindows[i] = nullptr;
    HWND* handles[] = {&tabControl, &uploadListView, &serverListView, &reloadListButton, &startServerButton,
                       &stopServerButton, &rebuildIndexButton, &autoStartCheck, &adultCheck, &shareFolder2Check,
                       &shareFolder3Check, &uploadLimitCombo, &categoryCombo, &shareFolderButtons[0],
                       &shareFolderButtons[1], &shareFolderButtons[2], &downloadFolderButton};
    for (HWND* h : handles) *h = nullptr;
  }

  // The install and system folders, and a download folder with two share folders,
  // shown in their edit boxes once the page exists.
  void SetUpFolders() {
    CopyText(engineGlobals.programFolder, "C:\\Pindo");
    CopyText(engineGlobals.windowsFolder, "C:\\windows");
    CopyText(engineGlobals.systemFolder, "C:\\windows\\system32");
    CopyText(engineGlobals.driveRoot, "C:\\");
    CopyText(settings.downloadFolder, "D:\\down");
    CopyText(settings.shareFolder1, "D:\\one");
    CopyText(settings.shareFolder2, "D:\\two");
    // The third share folder stays empty although SetUp enables it, so tests begin with an enabled
    // folder that has no path.
    settings.shareFolder3[0] = 0;
    for (int i = 0; i < 4; ++i)
      if (downloadFolderEdit.window) ShowSettingsFolder(i);
  }

  // Uses EXPECT because gtest's fatal assertions work only in functions returning void. On failure
  // the null handle is still returned.
  HWND Child(HWND parent, const char* cls, DWORD style, int x, int y, int w, int h, const char* text = nullptr) {
    HWND c = CreateWindowA(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr, moduleInstance,
                           nullptr);
    EXPECT_TRUE(c) << cls;
    return c;
  }
  HWND List() {
    HWND list = Child(tabControl, WC_LISTVIEWA, LVS_REPORT, 4, 58, 700, 300);
    // Nine columns, numbered 0 to 8 and 60 pixels wide. The mask leaves out LVCF_TEXT, so they
    // have no headings.
    for (int c = 0; c < 9; ++c) {
      LVCOLUMNA col = {};
      col.mask = LVCF_WIDTH | LVCF_SUBITEM;
      col.cx = 60;
      col.iSubItem = c;
      SendMessageA(list, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&col));
    }
    return list;
  }
  static int Rows(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }
  static void AddRow(HWND list, u32 param, const char* id = "peer") {
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // The row count is the index after the last row, so the new row is appended. With two rows
    // present it asks for index 2.
    item.iItem = Rows(list);
    item.pszText = const_cast<char*>(id);
    item.lParam = static_cast<LPARAM>(param);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }

  // The settings head as saved in "Pindo.dat".
  SettingsHead Saved() const {
    // A missing or too short file gives an all-zero head. Bytes after the head are ignored.
    SettingsHead head = {};
    std::string file = dir.Read("Pindo.dat");
    if (file.size() >= sizeof head) std::memcpy(&head, file.data(), sizeof head);
    return head;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const CapturedBox& b : boxes.boxes) out.push_back(b.text);
    return out;
  }
  // The kinds of the packets the central link sent, in order.
  std::vector<u16> SentKinds() const {
    std::vector<u8> plain = link.SentPlain();
    std::vector<u16> kinds;
    // Each packet starts with six bytes that include a little-endian length at offset 2 and a kind
    // at offset 4. The length covers the whole packet: with packets of 6 and 10 bytes, the loop
    // reads at 0 and 6 and ends at 16. A tail under six bytes is ignored.
    for (size_t at = 0; at + 6 <= plain.size();) {
      u16 length = static_cast<u16>(plain[at + 2] | plain[at + 3] << 8);
      kinds.push_back(static_cast<u16>(plain[at + 4] | plain[at + 5] << 8));
      // A length below six cannot cover its own header, and zero would keep the loop in place
      // forever. The kind has already been recorded by then.
      if (length < 6) break;
      at += length;
    }
    return kinds;
  }
  // TCM_SETCURSEL does not send TCN_SELCHANGE, so this moves the selection without running any
  // handler for a tab change.
  void SelectTab(int tab) { SendMessageA(tabControl, TCM_SETCURSEL, tab, 0); }

  // As members, these are built before SetUp runs and destroyed after TearDown, so they cover the
  // building and removal of the page too.
  TempDir dir;
  MessageCapture boxes{6};  // questions are answered Yes unless a test says otherwise
  CentralLinkFixture link;
  FolderPicker savedPicker = nullptr;
  HWND savedMain = nullptr;
  HWND savedDownloadList = nullptr;
};
