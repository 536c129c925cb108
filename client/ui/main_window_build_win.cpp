// The main window's controls, graphics, web views and balloons: built once the
// engine has started, torn down before it stops.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>

#include "client/engine/credit.h"
#include "client/engine/edit_box.h"
#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/tray_icon.h"
#include "client/engine/ui_calls.h"
#include "client/resources/resource.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/main_layout.h"
#include "client/ui/main_window.h"
#include "client/ui/main_window_build.h"
#include "client/ui/settings_page.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_ctrl.h"

// Creates the main window's child controls with their shared icons, bitmaps and image lists, and
// subclasses the tab control and most lists so that their messages pass through the page
// procedures. BuildMainWindowControls fixes the order: icons and image lists come before the
// controls that show them, and the tab control before the pages whose controls are its children.
// Handles land in globals that the window procedures and the drawing code read. Each button also
// takes an entry in ownerDrawnButtons, which ties its id, window, rectangle and hover flag
// together for drawing and mouse tracking. TearDownPages and DestroyMainIcons release the images
// and clear their handles.
LayoutRect creditTextLayout, speedIconLayout, tabControlLayout, resultListLayout, serverListLayout, categoryListLayout,
    friendListLayout, downloadListLayout, uploadListLayout, portalViewLayout, bannerViewLayout;
BrowseLayout browseLayouts[RESULT_SLOTS];
RECT creditHelpButtonRect;
i32 creditHelpButtonOffset;
// Filled from the front by MakeButton. PlanItemLook searches the whole table by window, while
// FindOwnerDrawnButton searches the used part by id.
OwnerDrawnButton ownerDrawnButtons[OWNER_DRAWN_BUTTONS];
// Index of the tab whose close box is drawn pressed. 0 means none, because tab 0 is a fixed page
// and PlanTab gives those no close box.
u32 pressedCloseTab;
u32 resultSortAscending, serverSortAscending, friendSortAscending;

static u32 ownerDrawnButtonCount = 0;

// Returns null for an id that has no entry yet. MakeButton relies on that to tell a new button
// from one being made again.
OwnerDrawnButton* FindOwnerDrawnButton(u32 id) {
  for (u32 i = 0; i < ownerDrawnButtonCount; ++i)
    if (ownerDrawnButtons[i].id == id) return &ownerDrawnButtons[i];
  return nullptr;
}

HFONT ControlFont() { return static_cast<HFONT>(engineGlobals.font12); }

// WS_VISIBLE is part of the creation style for every control, so a control meant to be hidden is
// hidden by the ShowWindow call at the end. The id travels in the menu argument, which Windows
// reads as the control id for a child window.
HWND MakeControl(HWND parent, const char* className, const char* text, DWORD style, int x, int y, int width,
                 int height, u32 id, int withFont, int shown, DWORD extendedStyle) {
  HWND w = CreateWindowExA(extendedStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), moduleInstance, nullptr);
  if (withFont) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont()), FALSE);
  ShowWindow(w, shown ? SW_SHOW : SW_HIDE);
  return w;
}

// An id that is already in the table reuses its entry, so making a button twice does not use up a
// second one. With the table full the window is still created but has no entry, and PlanItemLook
// then finds nothing to draw for it.
HWND MakeButton(HWND parent, u32 id, const char* text, int x, int y, int width, int height, int shown,
                DWORD extraStyle) {
  OwnerDrawnButton* b = FindOwnerDrawnButton(id);
  if (!b && ownerDrawnButtonCount < OWNER_DRAWN_BUTTONS) b = &ownerDrawnButtons[ownerDrawnButtonCount++];
  if (b) {
    b->id = id;
    b->hover = 0;
    // Kept in the parent's client coordinates, since Track invalidates this area on the parent.
    // The search button at 140, 0 with size 76 by 22 is kept as 140, 0, 216, 22.
    SetRect(&b->rect, x, y, x + width, y + height);
  }
  HWND w = MakeControl(parent, "button", text, BS_OWNERDRAW | extraStyle, x, y, width, height, id, 1, shown, 0);
  if (b) b->window = w;
  return w;
}

// The static does not take ownership of the icon. The icons passed here are globals that
// DestroyMainIcons frees, so one icon can be shown, swapped out and shown again.
HWND MakeIconStatic(HWND parent, HICON icon, int x, int y, int width, int height, int shown) {
  HWND w = MakeControl(parent, "static", nullptr, SS_ICON, x, y, width, height, 0, 0, shown, 0);
  SendMessageA(w, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  return w;
}

// The font can be set only after CreateSubclassed has made the window.
void MakeEditBox(EditBox& box, HWND parent, int x, int y, int width, int height, DWORD style) {
  box.CreateSubclassed(parent, moduleInstance, x, y, width, height, WS_VISIBLE | style, WS_EX_STATICEDGE);
  box.SetFont(ControlFont());
}

namespace {

struct Column {
  const char* text;
  int width;
  int format;
};

const Column RESULT_COLUMNS[] = {{"ID", 120, LVCFMT_LEFT},
                                 {"파일이름", 420, LVCFMT_LEFT},
                                 {"확장자", 50, LVCFMT_RIGHT},
                                 {"크기", 90, LVCFMT_RIGHT},
                                 {"Ping", 80, LVCFMT_RIGHT}};
const Column BROWSE_COLUMNS[] = {{"파일이름", 386, LVCFMT_LEFT}, {"확장자", 50, LVCFMT_RIGHT}, {"크기", 90, LVCFMT_RIGHT}};
const Column SERVER_COLUMNS[] = {{"ID", 90, LVCFMT_CENTER},
                                 {"제목", 270, LVCFMT_LEFT},
                                 {"파일수", 50, LVCFMT_CENTER},
                                 {"총용량", 60, LVCFMT_CENTER},
                                 {"개설시간", 80, LVCFMT_CENTER}};
const Column CATEGORY_COLUMNS[] = {{"종류", 130, LVCFMT_CENTER}};
const Column FRIEND_COLUMNS[] = {{"친구리스트", 110, LVCFMT_CENTER}};
const Column DOWNLOAD_COLUMNS[] = {{"ID", 90, LVCFMT_CENTER},         {"파일이름", 200, LVCFMT_LEFT},
                                   {"크기", 80, LVCFMT_CENTER},       {"받은량", 80, LVCFMT_CENTER},
                                   {"속도(cps)", 70, LVCFMT_CENTER},  {"비율", 90, LVCFMT_CENTER},
                                   {"남은시간", 60, LVCFMT_CENTER},   {"상태", 70, LVCFMT_CENTER},
                                   {"위치", 60, LVCFMT_LEFT}};
const Column UPLOAD_COLUMNS[] = {{"ID", 90, LVCFMT_CENTER},        {"파일이름", 200, LVCFMT_LEFT},
                                 {"크기", 80, LVCFMT_CENTER},      {"전송량", 80, LVCFMT_CENTER},
                                 {"속도(cps)", 80, LVCFMT_CENTER}, {"비율", 90, LVCFMT_CENTER},
                                 {"남은시간", 60, LVCFMT_CENTER},  {"상태", 80, LVCFMT_CENTER}};

// N comes from the array itself, so adding a row to a column table adds a column with no count to
// update. The index serves as both the insert position and the subitem number, which keeps subitem
// i under column i.
template <size_t N>
void AddColumns(HWND list, const Column (&columns)[N]) {
  for (size_t i = 0; i < N; ++i) {
    LVCOLUMNA c = {};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.fmt = columns[i].format;
    c.cx = columns[i].width;
    // The cast only satisfies the structure's type; inserting a column reads the text and does not
    // write to it.
    c.pszText = const_cast<char*>(columns[i].text);
    c.iSubItem = static_cast<int>(i);
    SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&c));
  }
}

// Returns the procedure that was in place before, which the new one must call for whatever it does
// not handle. A null window gives null. GWL_WNDPROC exists only in 32-bit builds, where a pointer
// fits the LONG cast.
WNDPROC Subclass(HWND window, WNDPROC procedure) {
  if (!window) return nullptr;
  return reinterpret_cast<WNDPROC>(
      SetWindowLongA(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(procedure))));
}

// A report list on the tab control, hidden, with its small images and columns.
// The lists that the program gives an image list it destroys itself do not let the
// list destroy it too (LVS_SHAREIMAGELISTS).
template <size_t N>
HWND MakeList(DWORD style, DWORD listStyle, HIMAGELIST smallImages, const Column (&columns)[N]) {
  // Created with no position or size; the rectangles recorded in the layout globals are separate
  // from the window and do not move it here.
  HWND list = MakeControl(tabControl, WC_LISTVIEWA, nullptr, WS_BORDER | LVS_REPORT | LVS_SHAREIMAGELISTS | style, 0,
                          0, 0, 0, 0, 1, 0, 0);
  // A mask of 0 makes the message replace the whole extended style with listStyle instead of
  // changing selected bits.
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, listStyle);
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(smallImages));
  AddColumns(list, columns);
  return list;
}

const DWORD LIST_EXTENDED = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;

// The bitmaps are drawn on the key colour, which the list's mask makes transparent.
HIMAGELIST MakeImages(HBITMAP* bitmap, int resource, int width, int height, int count) {
  *bitmap = LoadBitmapA(moduleInstance, MAKEINTRESOURCEA(resource));
  // The image list copies the pixels it is given. The bitmap handle is still handed back through
  // the pointer because it has to be deleted separately, which TearDownPages does.
  HIMAGELIST images = ImageList_Create(width, height, ILC_COLOR8 | ILC_MASK, count, 1);
  ImageList_AddMasked(images, *bitmap, IMAGE_KEY_COLOUR);
  return images;
}

// Sizes of 0 without LR_DEFAULTSIZE load the icon at the size stored in the resource. It is not
// loaded as shared, so each result needs its own DestroyIcon.
HICON LoadIconResource(int id) {
  return static_cast<HICON>(LoadImageA(moduleInstance, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, 0));
}

// Only records the four numbers; no window is moved.
void Place(LayoutRect& r, i32 x, i32 y, i32 a, i32 b) { r = {x, y, a, b}; }

// Each name ends in four spaces, and PlanTab cuts exactly four bytes before drawing. Changing the
// padding here means changing that cut too. The order must match PAGE_ICONS and the page numbers
// in TrackButtonHover.
const char* const TAB_NAMES[] = {"메인    ", "서버리스트    ", "설정    ", "다운로드상태    ", "전송상태    "};

void BuildMainStrip() {
  char line[160];
  std::snprintf(line, sizeof line, "현재Zek:%-11d 접속후수입:%-9d 접속후지출:%-9d 받는파일:%-3d 보내는파일:%-3d", 0, 0,
                0, 0, 0);
  statusLine = MakeControl(mainWindow, "static", line, SS_LEFTNOWORDWRAP, 264, 5, 600, 12, 0, 1, 1, 0);
  // Matches the normal icon and the normal-speed text placed just below.
  shownSpeedClass = 0;
  creditText = MakeControl(mainWindow, "static", "다운로드속도 정상", SS_LEFT, 50, 545, 300, 24, 0, 1, 1, 0);
  speedIcon = MakeIconStatic(mainWindow, iconSpeedNormal, 22, 543, 24, 24, 1);
  creditHelpButton = MakeButton(mainWindow, 1170, "Zek 도움말", 12, 556, 100, 22, 1, 0);
}

// The tab control is owner-drawn, so its own draw requests go to its parent, the main window. It
// is in turn the parent of the page controls, whose notifications, commands and draw requests
// arrive at TabCtrlProc; that is why it is subclassed before the pages are built.
void BuildTabControl() {
  tabControl = MakeControl(mainWindow, WC_TABCONTROLA, nullptr,
                           WS_CLIPSIBLINGS | TCS_FOCUSNEVER | TCS_OWNERDRAWFIXED | TCS_FORCEICONLEFT, 0, 0, 0, 0, 0, 1,
                           1, 0);
  SendMessageA(tabControl, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(tabImages));
  for (int i = 0; i < 5; ++i) {
    TCITEMA item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(TAB_NAMES[i]);
    SendMessageA(tabControl, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  savedTabCtrlProc = Subclass(tabControl, TabCtrlProc);
}

void BuildSearchStrip() {
  MakeEditBox(searchEdit, mainWindow, 10, 1, 120, 20, ES_AUTOHSCROLL);
  ShowWindow(searchEdit.window, SW_SHOW);
  searchButton = MakeButton(mainWindow, 1153, "검색", 140, 0, 76, 22, 1, 0);
  searchProgress = MakeControl(mainWindow, PROGRESS_CLASSA, nullptr, PBS_SMOOTH, 10, 24, 310, 8, 0, 0, 1, 0);
  // The bar runs from 0 to 100, so positions are percentages.
  SendMessageA(searchProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendMessageA(searchProgress, PBM_SETPOS, 0, 0);
}

void BuildResultTabs() {
  MakeEditBox(resultFilterEdit, tabControl, 10, 30, 120, 20, ES_AUTOHSCROLL);
  resultFilterButton = MakeButton(tabControl, 1162, "결과내검색", 140, 29, 88, 22, 0, 0);
  resultSortAscending = 1;
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    resultLists[i] = MakeList(0, LIST_EXTENDED, tabImages, RESULT_COLUMNS);
    WNDPROC previous = Subclass(resultLists[i], ResultListProc);
    if (!savedResultListProc) savedResultListProc = previous;
  }
  Place(resultListLayout, 4, 58, 8, 164);

  MakeEditBox(browseFilterEdit, tabControl, 260, 30, 120, 20, ES_AUTOHSCROLL);
  browseFilterButton = MakeButton(tabControl, 1174, "파일에서검색", 390, 29, 102, 22, 0, 0);
  refreshListButton = MakeButton(tabControl, 1177, "리스트새로고침", 50, 29, 112, 22, 0, 0);
  // The labels' texts end in six spaces: a wrapping static would break the line there
  // and send the figures to a second line out of sight, so these cut at their edge.
  countLabel = MakeControl(tabControl, "static", " 0      ", SS_LEFTNOWORDWRAP, 566, 34, 42, 12, 0, 1, 0, 0);
  countIcon = MakeIconStatic(tabControl, iconCount, 550, 31, 16, 16, 0);
  selectionLabel =
      MakeControl(tabControl, "static", " 0 (0Kb)      ", SS_LEFTNOWORDWRAP, 636, 34, 120, 12, 0, 1, 0, 0);
  selectionIcon = MakeIconStatic(tabControl, iconSelection, 620, 31, 16, 16, 0);

  SHFILEINFOA info = {};
  systemSmallIcons = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoA("c:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    browseLists[i] = MakeList(0, LIST_EXTENDED, systemSmallIcons, BROWSE_COLUMNS);
    savedBrowseListProc = Subclass(browseLists[i], BrowseListProc);
    browseLayouts[i].list = BROWSE_LIST_LAYOUT;
  }

  folderImages = MakeImages(&folderBitmap, IDB_FOLDER_IMAGES, 16, 16, 2);
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    folderTrees[i] = MakeControl(tabControl, WC_TREEVIEWA, nullptr,
                                 WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0,
                                 0, 0, 0, 1, 0, 0);
    SendMessageA(folderTrees[i], TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(folderImages));
    savedFolderTreeProc = Subclass(folderTrees[i], FolderTreeProc);
    browseLayouts[i].tree = FOLDER_TREE_LAYOUT;
  }
}

void BuildServerPage() {
  serverSortAscending = 1;
  serverListView = MakeList(LVS_SINGLESEL, LIST_EXTENDED, tabImages, SERVER_COLUMNS);
  savedServerListProc = Subclass(serverListView, ServerListProc);
  Place(serverListLayout, 144, 58, 260, 164);

  categoryImages = MakeImages(&categoryBitmap, IDB_CATEGORY_IMAGES, 16, 24, 2);
  // This list is not subclassed, so its mouse and key messages go straight to the list view.
  categoryListView = MakeList(LVS_SINGLESEL | LVS_NOCOLUMNHEADER, LVS_EX_FULLROWSELECT, categoryImages,
                              CATEGORY_COLUMNS);
  Place(categoryListLayout, 4, 58, 138, 164);

  friendImages = MakeImages(&friendBitmap, IDB_FRIEND_IMAGES, 16, 16, 2);
  friendSortAscending = 1;
  friendListView = MakeList(0, LIST_EXTENDED, friendImages, FRIEND_COLUMNS);
  savedFriendListProc = Subclass(friendListView, FriendListProc);
  Place(friendListLayout, 114, 58, 110, 164);

  MakeEditBox(serverFilterEdit, tabControl, 144, 30, 120, 20, ES_AUTOHSCROLL);
  titleSearchButton = MakeButton(tabControl, 1173, "서버제목에서검색", 268, 29, 124, 22, 0, 0);
  reloadListButton = MakeButton(tabControl, 1172, "목록새로받기", 10, 29, 102, 22, 0, 0);
  ownServerButton = MakeButton(tabControl, 1175, "내서버접속하기", 650, 29, 112, 22, 0, 0);
  // For a combo box the height of 200 includes the dropped-down list, not just the visible field.
  idCombo = MakeControl(tabControl, "combobox", nullptr, CBS_DROPDOWN, 400, 29, 96, 200, 0, 1, 0, 0);
  POINT inside = {5, 5};
  // Keys typed into the combo go to its inner edit control, so that child is the window to
  // subclass for Enter. The lookup returns the combo itself when no child lies at the point, and
  // null when the point is outside, hence both tests before subclassing.
  HWND field = ChildWindowFromPoint(idCombo, inside);
  if (field && field != idCombo) savedIdComboEditProc = Subclass(field, IdComboEditProc);
  browseByIdButton = MakeButton(tabControl, 1176, "아이디로접속하기", 500, 29, 124, 22, 0, 0);
}

void BuildTransferPages() {
  // Shared by the download and the upload list. Without LVS_SHAREIMAGELISTS the first list
  // destroyed would take the images away from the other.
  transferImages = MakeImages(&transferBitmap, IDB_TRANSFER_IMAGES, 16, 16, 3);
  downloadListView = MakeList(LVS_NOSORTHEADER, LIST_EXTENDED, transferImages, DOWNLOAD_COLUMNS);
  savedDownloadListProc = Subclass(downloadListView, DownloadListProc);
  Place(downloadListLayout, 4, 58, 8, 164);
  removeFinishedButton = MakeButton(tabControl, 1167, "완료된파일삭제", 20, 29, 112, 22, 0, 0);
  openDownloadFolderButton = MakeButton(tabControl, 1169, "다운로드폴더열기", 200, 29, 126, 22, 0, 0);

  uploadListView = MakeList(LVS_NOSORTHEADER, LIST_EXTENDED, transferImages, UPLOAD_COLUMNS);
  savedUploadListProc = Subclass(uploadListView, UploadListProc);
  Place(uploadListLayout, 4, 58, 8, 164);
  clearUploadsButton = MakeButton(tabControl, 1168, "리스트삭제(전송중인파일제외)", 20, 29, 196, 22, 0, 0);
}

// The two views are allocated here and deleted in TearDownPages. Both start as an empty rectangle
// at 10, 10. The banner belongs to the main window, the portal view to the tab control.
void BuildWebViews() {
  bannerView = new CWebCtrl;
  portalView = new CWebCtrl;
  HINSTANCE program = GetModuleHandleA(nullptr);
  // MFC takes its instance and resource handles from the module state, so both are pointed at the
  // running program before any view is created.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  state->m_hCurrentInstanceHandle = program;
  state->m_hCurrentResourceHandle = program;
  RECT start = {10, 10, 10, 10};
  bannerView->Create(nullptr, "WebControl", WS_CHILD | WS_VISIBLE, start, CWnd::FromHandle(mainWindow), 0, nullptr);
  portalView->Create(nullptr, "WebControl", WS_CHILD | WS_VISIBLE | WS_BORDER, start, CWnd::FromHandle(tabControl), 0,
                     nullptr);
  Place(portalViewLayout, 4, 52, 8, 156);
  Place(bannerViewLayout, 302, 61, 300, 60);
}

// Unlike the other page buttons these are shown from the start, along with the portal view.
// TrackButtonHover also follows them whichever tab is selected.
void BuildBrowserButtons() {
  backButton = MakeButton(tabControl, 1178, "뒤로", 10, 29, 52, 22, 1, 0);
  forwardButton = MakeButton(tabControl, 1179, "앞으로", 72, 29, 66, 22, 1, 0);
  stopButton = MakeButton(tabControl, 1180, "정지", 148, 29, 52, 22, 1, 0);
  homeButton = MakeButton(tabControl, 1181, "홈", 210, 29, 40, 22, 1, 0);
  refreshButton = MakeButton(tabControl, 1182, "새로고침", 260, 29, 76, 22, 1, 0);
}

}  // namespace

// Runs inside WM_CREATE, after StartApplication has succeeded. The steps depend on one another:
// OLE is initialised before the web views, the icons are loaded before the statics that show them,
// and every page needs tabControl as its parent.
void BuildMainWindowControls() {
  InitCommonControls();
  OleInitialize(nullptr);

  iconSpeedNormal = LoadIconResource(IDI_SPEED_NORMAL);
  iconSpeedReduced = LoadIconResource(IDI_SPEED_REDUCED);
  iconSpeedLowest = LoadIconResource(IDI_SPEED_LOWEST);
  iconWarning = LoadIconResource(IDI_WARNING_MARK);
  iconInformation = LoadIconResource(IDI_INFORMATION_MARK);
  iconAdult = LoadIconResource(IDI_ADULT);
  iconCount = LoadIconResource(IDI_COUNT);
  iconSelection = LoadIconResource(IDI_SELECTION);

  // Empties the button table before the first MakeButton call, so that entries are handed out from
  // index 0 again.
  ownerDrawnButtonCount = 0;
  pressedCloseTab = 0;
  BuildMainStrip();
  Place(creditTextLayout, 35, 46, 300, 12);
  Place(speedIconLayout, 17, 49, 16, 16);
  // The same place as the help button made in BuildMainStrip, written as edges: 12 + 100 = 112 and
  // 556 + 22 = 578. Keep the two in step.
  SetRect(&creditHelpButtonRect, 12, 556, 112, 578);
  creditHelpButtonOffset = 26;

  // Must exist before BuildTabControl, and the result and server lists use it as their small
  // images as well.
  tabImages = MakeImages(&tabBitmap, IDB_TAB_IMAGES, 16, 16, 2);
  // LoadIconA returns a shared icon, which is why the tray icon is missing from DestroyMainIcons.
  trayIcon.Add(WM_TRAY_NOTIFY, LoadIconA(moduleInstance, MAKEINTRESOURCEA(IDI_TRAY)),
               "Pindo - 받는파일 : 0 보내는파일 : 0");
  BuildTabControl();
  Place(tabControlLayout, 0, 36, 0, 100);
  BuildSearchStrip();
  BuildResultTabs();
  BuildServerPage();
  BuildTransferPages();
  BuildSettingsPage();
  BuildWebViews();
  BuildBrowserButtons();
  CreateBalloons();
  SetAutoLoginMenuCheck(IsAutoLoginOn());
}

// Judges all the icons by the first one loaded. DestroyMainIcons sets it back to null, so the
// answer is 0 again after the icons are freed.
int MainIconsLoaded() { return iconSpeedNormal != nullptr; }

// Needs the tab control and the pages to exist; OnMainDestroy checks that first. The server title
// is saved before any view or window goes away.
void TearDownPages() {
  SaveServerTitle();
  delete portalView;
  portalView = nullptr;
  delete bannerView;
  bannerView = nullptr;

  // Null handles are skipped and freed ones cleared, so a second pass over the table would free
  // nothing twice.
  for (HBITMAP* b : {&transferBitmap, &tabBitmap, &folderBitmap, &categoryBitmap, &friendBitmap}) {
    if (*b) DeleteObject(*b);
    *b = nullptr;
  }
  for (HIMAGELIST* l : {&transferImages, &folderImages, &categoryImages, &friendImages, &tabImages}) {
    if (*l) ImageList_Destroy(*l);
    *l = nullptr;
  }
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    // The default handling of WM_CLOSE destroys the window. The lists and trees go first, then the
    // tab control, which takes its remaining children with it.
    SendMessageA(browseLists[i], WM_CLOSE, 0, 0);
    SendMessageA(resultLists[i], WM_CLOSE, 0, 0);
    SendMessageA(folderTrees[i], WM_CLOSE, 0, 0);
  }
  SendMessageA(tabControl, WM_CLOSE, 0, 0);
  // The search box is a child of the main window, not of the tab control, so it is destroyed
  // separately.
  searchEdit.Destroy();
}

void DestroyMainIcons() {
  for (HICON* icon : {&iconSpeedNormal, &iconSpeedReduced, &iconSpeedLowest, &iconWarning, &iconInformation,
                      &iconAdult, &iconCount, &iconSelection}) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

// What the engine shows in the main window's own controls.
void SetStatusLineText(const char* text) { SetWindowTextA(statusLine, text); }
void SetCreditText(const char* text) { SetWindowTextA(creditText, text); }
// Any id other than the reduced and lowest ones shows the normal icon. The icon that was showing
// is not destroyed, because it remains one of the globals and may be shown again.
void SetSpeedIcon(u32 iconId) {
  HICON icon = iconId == ICON_SPEED_REDUCED ? iconSpeedReduced
               : iconId == ICON_SPEED_LOWEST ? iconSpeedLowest
                                              : iconSpeedNormal;
  SendMessageA(speedIcon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}
void* MainTabControl() { return tabControl; }
