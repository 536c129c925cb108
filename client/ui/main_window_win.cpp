// The main window: class registration, creation centred on the screen, the window
// procedure that routes every message, and the subclass procedures of the pages.
#include "client/ui/main_window.h"
#include "client/ui/balloons.h"
#include "client/ui/dialogs.h"

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_socket.h"
#include "client/engine/message_box.h"
#include "client/engine/startup.h"
#include "client/engine/tick.h"
#include "client/ui/ui_handlers.h"

// Brings up the program's main window and passes what the user and the system do on to handlers in
// other modules. CreateMainWindow triggers WM_CREATE, from which OnMainCreate starts the
// application, builds the controls and sets tickReady; WM_DESTROY runs the way back through
// OnMainDestroy. PreDispatchMessage looks at mouse messages ahead of the window procedures. Page
// controls are children of the tab control, so their notifications and commands arrive in
// TabCtrlProc rather than in MainWndProc. The handlers share mainWindow and tabControl, and
// tabControl stays null when the start fails.
const char MAIN_WINDOW_CLASS[] = "DrovaskShare";

// Set on WM_CREATE, before CreateWindowExA has returned, and set again from its result, so a
// failed creation leaves it null.
HWND mainWindow = nullptr;
HINSTANCE moduleInstance = nullptr;
HWND tabControl = nullptr;

// The procedures the controls had before they were subclassed. Each must be filled before its
// subclass procedure gets a message, because PassOn calls through it.
WNDPROC savedTabCtrlProc, savedResultListProc, savedFolderTreeProc, savedBrowseListProc, savedServerListProc,
    savedFriendListProc, savedDownloadListProc, savedUploadListProc, savedIdComboEditProc;

void* MainWindowHandle() { return mainWindow; }

int CreateMainWindow(HINSTANCE instance, int showCommand, const char* className, int clientWidth,
                     int clientHeight) {
  moduleInstance = instance;
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(108));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_ACTIVEBORDER);
  wc.lpszMenuName = MAKEINTRESOURCEA(115);
  wc.lpszClassName = className;
  RegisterClassA(&wc);

  // The caller gives the client size, so the frame is added on both sides and the caption once.
  // The position is reckoned from the client size alone: a 1000 wide client on a 1920 wide work
  // area starts at 960 - 500 = 460.
  int width = clientWidth + 2 * GetSystemMetrics(SM_CXDLGFRAME);
  int height = clientHeight + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME);
  int left = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - clientWidth / 2;
  int top = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - clientHeight / 2;
  HWND window = CreateWindowExA(0, className, "Pindo", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS, left, top, width,
                                height, nullptr, nullptr, instance, nullptr);
  mainWindow = window;
  if (!window) return 0;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  // Comes after the main window is shown, which would otherwise end up in front of the dialog.
  RaiseConnectingDialog();
  return 1;
}

// Runs inside CreateWindowExA. The controls are built only after StartApplication has succeeded,
// and tickReady is set last, when the controls and appState are in place.
void OnMainCreate() {
  tabControl = nullptr;
  if (!StartApplication()) {
    // Runs the WM_DESTROY branch at once: with tabControl still null the pages are skipped,
    // StopApplication runs and the quit message is posted.
    SendMessageA(mainWindow, WM_DESTROY, 0, 0);
    return;
  }
  BuildMainWindowControls();
  ShowConnectingDialog();
  appState = APP_VERSION_CHECK;
  tickReady = 1;
}

// Also reached after a failed start, so pages and icons are released only if they came into being.
// StopApplication runs in both cases, after them.
void OnMainDestroy() {
  if (tabControl) TearDownPages();
  if (MainIconsLoaded()) DestroyMainIcons();
  StopApplication();
}

// Takes the message by reference, as the balloon step may change it. When that step leaves no
// target window, the type becomes WM_NULL and none of the handlers below runs.
void PreDispatchMessage(MSG& message) {
  // A press on a balloon goes to what lies under it, before the handlers below see it.
  if (PassPressThroughBalloon(message) && !message.hwnd) message.message = WM_NULL;
  // Sees presses and moves over child windows too; those go to the child's own procedure and would
  // not show up in MainWndProc.
  switch (message.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: OnMouseMove(); break;
    case WM_LBUTTONDOWN: OnLeftButtonDown(); break;
    case WM_LBUTTONUP: OnLeftButtonUp(); break;
    case WM_RBUTTONDOWN: OnRightButtonDown(); break;
    default: break;
  }
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The handlers called from OnMainCreate use mainWindow, and CreateMainWindow can store it
      // only after this message is done.
      mainWindow = window;
      OnMainCreate();
      break;
    case WM_DESTROY:
      OnMainDestroy();
      PostQuitMessage(0);
      return 0;
    case WM_MOVE: OnMainMove(); return 0;
    // Posted rather than called, so the raise happens after the activation has run its course. The
    // break lets DefWindowProcA do its own part, which includes setting the keyboard focus.
    case WM_ACTIVATE:
      // Activated, or another window put in front: the balloons go back on top.
      PostMessageA(window, WM_RAISE_BALLOONS, 0, 0);
      break;
    case WM_RAISE_BALLOONS: RaiseShownBalloonsNowAndLater(); return 0;
    case WM_SIZE: OnMainSize(LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_PAINT: {
      // The frame goes on after the default erase, which would cover it.
      LRESULT painted = DefWindowProcA(window, message, wParam, lParam);
      OnMainPaint();
      return painted;
    }
    case WM_CTLCOLORSTATIC:
      // A brush of 0 means the handler has no colour for this control, and the default procedure
      // then picks one.
      if (LRESULT brush = OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
        return brush;
      break;
    // Closing only minimises and hides the window. Returning 0 keeps the message from
    // DefWindowProcA, which would destroy the window and so end the program.
    case WM_CLOSE:
      ShowWindow(window, SW_MINIMIZE);
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_DRAWITEM: OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)); break;
    case WM_NOTIFY: OnMainNotify(reinterpret_cast<NMHDR*>(lParam)); break;
    case WM_KEYDOWN: OnEnterKey(wParam); break;
    case WM_COMMAND: OnMainCommand(window, wParam); break;
    case WM_TIMER: OnTimerTick(); break;
    case WM_TRAY_NOTIFY: OnTrayNotify(lParam); return 0;
    case WM_INBOUND_PACKETS: OnInboundPacketsPosted(); return 0;
    default:
      // Read, connect (whatever its error code) and close; the close first takes
      // what is still unread.
      if (message == WM_CENTRAL_SOCKET) OnCentralSocketMessage(wParam, lParam);
      if (message == WM_POSTED_BOX) {
        RunPostedMessage(static_cast<u32>(wParam));
        return 0;
      }
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Subclass procedures. "then" runs the handler and passes the message on;
// "first" passes it on, runs the handler after it and returns 0.
static LRESULT PassOn(WNDPROC saved, HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // CallWindowProcA is required here: a saved procedure can be a handle that stands for a function
  // of the other character set, and calling it directly would crash.
  return CallWindowProcA(saved, w, m, wp, lp);
}

// Stands in as the parent procedure for the page controls. The tab control's own notifications,
// such as a change of tab, go to its parent and are handled in MainWndProc.
LRESULT CALLBACK TabCtrlProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_DRAWITEM: OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp)); break;
    case WM_CTLCOLORSTATIC:
      if (LRESULT brush = OnCtlColorStatic(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp))) return brush;
      break;
    // The handler's result goes straight back to the control, since for some notifications the
    // return value decides what the control does next.
    case WM_NOTIFY: return OnPageNotify(reinterpret_cast<NMHDR*>(lp));
    case WM_COMMAND: OnPageCommand(wp); break;
    default: break;
  }
  return PassOn(savedTabCtrlProc, w, m, wp, lp);
}

LRESULT CALLBACK ResultListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: SelectAllResults(wp); break;
    // The list handles the press first, so the handler already finds the new selection. The return
    // 0 keeps the same press from being passed on a second time.
    case WM_LBUTTONDOWN: PassOn(savedResultListProc, w, m, wp, lp); OnResultListClick(); return 0;
    case WM_LBUTTONDBLCLK: DownloadSelected(SELECT_FILES, nullptr); break;
    case WM_RBUTTONDOWN: PassOn(savedResultListProc, w, m, wp, lp); ShowResultListMenu(); return 0;
    default: break;
  }
  return PassOn(savedResultListProc, w, m, wp, lp);
}

LRESULT CALLBACK BrowseListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: SelectAllBrowseFiles(wp); break;
    case WM_LBUTTONDOWN: PassOn(savedBrowseListProc, w, m, wp, lp); OnResultListClick(); return 0;
    // Unlike a search result list, this list also holds folder rows, hence the other selection
    // mode.
    case WM_LBUTTONDBLCLK: DownloadSelected(SELECT_FILES_OPEN_FOLDERS, nullptr); break;
    case WM_RBUTTONDOWN: PassOn(savedBrowseListProc, w, m, wp, lp); ShowBrowseListMenu(); return 0;
    default: break;
  }
  return PassOn(savedBrowseListProc, w, m, wp, lp);
}

// Adds nothing to the tree's own handling. The tree's notifications reach its parent, the tab
// control, and with it TabCtrlProc.
LRESULT CALLBACK FolderTreeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return PassOn(savedFolderTreeProc, w, m, wp, lp);
}

LRESULT CALLBACK ServerListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_LBUTTONDBLCLK: BrowseSelectedServer(); break;
    // The list selects the row under the cursor before the menu opens, so the menu works on the
    // row that was pressed.
    case WM_RBUTTONDOWN: PassOn(savedServerListProc, w, m, wp, lp); ShowServerListMenu(); return 0;
    default: break;
  }
  return PassOn(savedServerListProc, w, m, wp, lp);
}

LRESULT CALLBACK FriendListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_LBUTTONDBLCLK: BrowseSelectedFriend(); break;
    case WM_RBUTTONDOWN: PassOn(savedFriendListProc, w, m, wp, lp); ShowFriendListMenu(); return 0;
    default: break;
  }
  return PassOn(savedFriendListProc, w, m, wp, lp);
}

LRESULT CALLBACK DownloadListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: SelectAllDownloads(wp); break;
    case WM_LBUTTONDBLCLK: ResendSelectedDownloads(); break;
    case WM_RBUTTONDOWN: PassOn(savedDownloadListProc, w, m, wp, lp); ShowDownloadListMenu(); return 0;
    default: break;
  }
  return PassOn(savedDownloadListProc, w, m, wp, lp);
}

LRESULT CALLBACK UploadListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_KEYDOWN: SelectAllUploads(wp); break;
    case WM_RBUTTONDOWN: PassOn(savedUploadListProc, w, m, wp, lp); ShowUploadListMenu(); return 0;
    default: break;
  }
  return PassOn(savedUploadListProc, w, m, wp, lp);
}

// Subclasses the edit field inside the combo box, because the keys typed there go to that field.
// Enter starts the browse and is still passed on afterwards.
LRESULT CALLBACK IdComboEditProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN && wp == VK_RETURN) BrowseIdFromCombo();
  return PassOn(savedIdComboEditProc, w, m, wp, lp);
}
