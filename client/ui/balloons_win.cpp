// The three tracking balloons beside the main window: made with their texts; the
// credit balloon shown when the download speed drops.
#include <windows.h>
#include <commctrl.h>

#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"

char searchHelpText[BALLOON_TEXT_ROOM];
POINT searchHelpAnchor;
char tourTexts[TOUR_STEPS][BALLOON_TEXT_ROOM];
POINT tourAnchors[TOUR_STEPS];
u32 tourStep;
u32 helpBalloonShown, serverInfoBalloonShown, creditBalloonShown;

namespace {

const char SEARCH_HELP[] =
    "파일을 검색 하시려면 이곳에 검색어를 치고 검색을 하세요\r\n검색은 영어3자 한글2자 이상 50자 이하 이어야 합니다.";
const POINT SEARCH_HELP_ANCHOR = {24, 60};

struct TourText {
  POINT anchor;
  const char* text;
};
const TourText TOUR[TOUR_STEPS] = {
    {{210, 90}, "파일을 공유하는 개인서버를 띄우시려면\r\n설정 메뉴를 클릭하세요"},
    {{722, 238}, "공유하고자 하는 폴더를 선택하세요\r\n(공유 폴더는 최대 3개까지 지정할수 있습니다)"},
    {{436, 308}, "공유하신 파일 중에 성인자료가 있으면\r\n성인체크를 필히 하세요(마우스 왼쪽클릭:다음 도움말)"},
    {{466, 390}, "서버의 종류를 선택 하세요"},
    {{560, 416}, "서버의 제목을 입력 하세요\r\n(마우스 왼쪽클릭:다음 도움말)"},
    {{608, 490}, "프로그램 시작시 자동을 서버를 실행하시려면\r\n이 항목을 체크하세요(마우스 왼쪽클릭:다음 도움말)"},
    {{440, 490}, "서버시작 버튼을 눌러 서버를 시작 하세요"},
};

const char SERVER_INFO_TEXT[] = "서버정보를 받는 중입니다.";
const char CREDIT_TEXT[] = "Zek이 부족해서 다운로드속도가 변경 되었습니다.\r\n자세한 사항은 Zek 도움말을 참조하세요";

WNDPROC savedBalloonProc = nullptr;

LRESULT CALLBACK BalloonProc(HWND w, UINT m, WPARAM wp, LPARAM lp);

// A balloon with one tool, placed by the program, that names the main window.
HWND MakeBalloon(const char* text) {
  HWND balloon = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, TTS_BALLOON, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, mainWindow, nullptr, moduleInstance, nullptr);
  TOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;  // 44 bytes
  // A tracking tool marked transparent to the mouse still takes the press under
  // Wine and drops it: the balloon takes its clicks and passes them on itself.
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = mainWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(mainWindow);
  tool.hinst = moduleInstance;
  tool.lpszText = const_cast<char*>(text);
  SendMessageA(balloon, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(balloon, TTM_SETMAXTIPWIDTH, 0, 350);
  if (balloon) {
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(balloon, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BalloonProc)));
    if (!savedBalloonProc) savedBalloonProc = previous;
  }
  return balloon;
}

}  // namespace

void CreateBalloons() {
  CopyText(searchHelpText, sizeof searchHelpText, SEARCH_HELP);
  for (u32 i = 0; i < TOUR_STEPS; ++i) {
    CopyText(tourTexts[i], sizeof tourTexts[i], TOUR[i].text);
    tourAnchors[i] = TOUR[i].anchor;
  }
  searchHelpAnchor = SEARCH_HELP_ANCHOR;
  tourStep = 0;
  helpBalloonShown = 0;
  const char* help = settings.tourState == TOUR_SEARCH_HELP ? searchHelpText
                     : settings.tourState == TOUR_SETTINGS  ? tourTexts[0]
                                                            : " ";
  helpBalloon = MakeBalloon(help);
  serverInfoBalloonShown = 0;
  serverInfoBalloon = MakeBalloon(SERVER_INFO_TEXT);
  creditBalloonShown = 0;
  creditBalloon = MakeBalloon(CREDIT_TEXT);
}

namespace {

TOOLINFOA MainTool() {
  TOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.hwnd = mainWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(mainWindow);
  return tool;
}

void Activate(HWND balloon, BOOL on) {
  TOOLINFOA tool = MainTool();
  SendMessageA(balloon, TTM_TRACKACTIVATE, on, reinterpret_cast<LPARAM>(&tool));
}

// Shown, and drawn on top. Wine draws a window that came in front since (a picker,
// another program's window) over a balloon that stays first in the z-order: a
// balloon moved, retexted or shown again keeps its place on the screen. Hidden,
// shown, and stepped down among the windows and back to the top, it is drawn above
// them all.
void ShowOnTop(HWND balloon) {
  if (balloon && IsWindowVisible(balloon)) Activate(balloon, FALSE);
  Activate(balloon, TRUE);
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  SetWindowPos(balloon, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
  SetWindowPos(balloon, HWND_TOPMOST, 0, 0, 0, 0, keep);
}

// Each coordinate cut to 16 bits, as the position message carries it.
void PlaceAt(HWND balloon, LONG x, LONG y) {
  SendMessageA(balloon, TTM_TRACKPOSITION, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

// The selected tab's slot when it is a browse tab still receiving, else none.
bool ReceivingBrowseInFront(u32* slotOut) {
  int tab = static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0));
  if (tab < static_cast<int>(FIXED_PAGES) || tab >= static_cast<int>(MAX_TABS)) return false;
  u32 slot = tabSlotMap[tab - FIXED_PAGES];
  if (slot >= RESULT_SLOTS) return false;
  if (slotOut) *slotOut = slot;
  return resultSlots[slot].mode == RS_BROWSE && resultSlots[slot].browseState == BS_RECEIVING;
}

}  // namespace

void ShowHelpBalloon(u32 step) {
  RECT window = {};
  GetWindowRect(mainWindow, &window);
  POINT anchor;
  const char* text;
  if (step == 100) {
    anchor = searchHelpAnchor;
    text = searchHelpText;
  } else {
    if (step >= TOUR_STEPS) return;
    tourStep = step;
    anchor = tourAnchors[step];
    text = tourTexts[step];
  }
  PlaceAt(helpBalloon, window.left + anchor.x, window.top + anchor.y);
  TOOLINFOA tool = MainTool();
  tool.hinst = moduleInstance;
  tool.lpszText = const_cast<char*>(text);
  SendMessageA(helpBalloon, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
  ShowOnTop(helpBalloon);
}

void HideHelpBalloon() { Activate(helpBalloon, FALSE); }

void ShowTourBalloonAgain() { ShowOnTop(helpBalloon); }

void ShowServerInfoBalloon(u32 slot) {
  u32 front = RESULT_SLOTS;
  if (!ReceivingBrowseInFront(&front) || front != slot) {
    HideServerInfoBalloon();
    return;
  }
  if (serverInfoBalloonShown) return;
  serverInfoBalloonShown = 1;
  ShowOnTop(serverInfoBalloon);
}

void HideServerInfoBalloon() {
  if (!serverInfoBalloonShown || ReceivingBrowseInFront(nullptr)) return;
  serverInfoBalloonShown = 0;
  Activate(serverInfoBalloon, FALSE);
}

void ShowCreditBalloon() {
  if (creditBalloonShown) return;
  creditBalloonShown = 1;
  ShowOnTop(creditBalloon);
}

void HideCreditBalloon() {
  if (!creditBalloonShown) return;
  creditBalloonShown = 0;
  Activate(creditBalloon, FALSE);
}

void OnTourLeftClick() {
  if (settings.tourState == TOUR_SEARCH_HELP) {
    HideHelpBalloon();
  } else if (settings.tourState == TOUR_SETTINGS) {
    if (tourStep == 2) ShowHelpBalloon(3);
    else if (tourStep == 4) ShowHelpBalloon(5);
    else if (tourStep == 5) ShowHelpBalloon(6);
  }
  HideCreditBalloon();
}

// The shown balloons go back on top of every window: another window that came to
// the front since (a picker, another program) is drawn over them otherwise.
void RaiseShownBalloons() {
  for (HWND balloon : {helpBalloon, serverInfoBalloon, creditBalloon})
    if (balloon && IsWindowVisible(balloon)) ShowOnTop(balloon);
}

namespace {

UINT_PTR raiseLaterTimer = 0;

void CALLBACK RaiseLater(HWND, UINT, UINT_PTR, DWORD) {
  KillTimer(nullptr, raiseLaterTimer);
  raiseLaterTimer = 0;
  RaiseShownBalloons();
}

}  // namespace

void RaiseShownBalloonsNowAndLater() {
  RaiseShownBalloons();
  // Once more when the window now in front has settled: another program's window
  // reaches the screen on its own time, and may come after the first raise.
  if (raiseLaterTimer) KillTimer(nullptr, raiseLaterTimer);
  raiseLaterTimer = SetTimer(nullptr, 0, 400, RaiseLater);
}

int IsBalloon(HWND w) { return w && (w == helpBalloon || w == serverInfoBalloon || w == creditBalloon); }

int PassPressThroughBalloon(MSG& message) {
  if (message.message != WM_LBUTTONDOWN && message.message != WM_LBUTTONDBLCLK) return 0;
  if (!IsBalloon(message.hwnd)) return 0;
  // The balloon goes; its shown flag with it.
  if (message.hwnd == serverInfoBalloon) serverInfoBalloonShown = 0;
  if (message.hwnd == creditBalloon) creditBalloonShown = 0;
  Activate(message.hwnd, FALSE);
  // The window that lies under the press now takes it, as it would have without the
  // balloon: in its client coordinates, or on its frame as a non-client press.
  POINT at = message.pt;
  HWND under = WindowFromPoint(at);
  if (!under || IsBalloon(under) || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) {
    message.hwnd = nullptr;
    return 1;
  }
  LRESULT hit = SendMessageA(under, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  message.hwnd = under;
  if (hit == HTCLIENT) {
    ScreenToClient(under, &at);
    message.lParam = MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
  } else {
    message.message = message.message == WM_LBUTTONDOWN ? WM_NCLBUTTONDOWN : WM_NCLBUTTONDBLCLK;
    message.wParam = static_cast<WPARAM>(hit);
  }
  return 1;
}

namespace {

// A press that reaches a balloon itself, inside a modal loop (a dialog, a picker, a
// menu) that does not look at messages first: passed on to the window under it.
LRESULT CALLBACK BalloonProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) {
    DWORD position = GetMessagePos();
    MSG press = {w, m, wp, lp, static_cast<DWORD>(GetMessageTime()),
                 {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))}};
    if (PassPressThroughBalloon(press)) {
      if (press.hwnd) SendMessageA(press.hwnd, press.message, press.wParam, press.lParam);
      return 0;
    }
  }
  return CallWindowProcA(savedBalloonProc, w, m, wp, lp);
}

}  // namespace
