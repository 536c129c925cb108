// A small test tool that looks at and drives the client's windows from outside,
// in the same Wine session. Texts are printed as UTF-8.
//   probe wait-window CLASS SECONDS       exit 0 once a window of that class exists
//   probe geometry CLASS                  window and client rectangles and metrics
//   probe close CLASS                     send the window WM_CLOSE
//   probe boxes LOGFILE SECONDS [answer]  record and answer every message box until
//                                         the time is up (answer: ok, yes or no)
//   probe windows                         the visible top-level windows, topmost first:
//                                         class, caption, rectangle, topmost flag
//   probe dialog TITLE SECONDS            wait for a shown dialog of that caption; its
//                                         client rectangle on the screen
//   probe start EXE PARAMETERS            start a program as the client starts the
//                                         updater: quoted path, one space, parameters,
//                                         in the program's folder
//   probe cover X Y W H SECONDS           a window of its own at that place, brought to
//                                         the front and kept for that long
//   probe login ID PASSWORD SECONDS       wait for the login dialog, say whether the
//                                         connecting notice is still shown, fill the
//                                         fields and press "로그인"
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static std::string Utf8(const wchar_t* w) {
  char out[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof out, nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}

static std::wstring Wide(const char* s) {
  wchar_t out[1024];
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, out, 1024);
  return n > 0 ? std::wstring(out) : std::wstring();
}

static int WaitWindow(const char* cls, double seconds) {
  std::wstring w = Wide(cls);
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (GetTickCount() < end) {
    if (FindWindowW(w.c_str(), nullptr)) return 0;
    Sleep(50);
  }
  return 1;
}

static int Geometry(const char* cls) {
  HWND h = FindWindowW(Wide(cls).c_str(), nullptr);
  if (!h) return 1;
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  std::printf("window %ld %ld %ld %ld\n", wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top);
  std::printf("client %ld %ld\n", cr.right, cr.bottom);
  std::printf("metrics %d %d %d %d %d %d\n", GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME),
              GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN),
              GetSystemMetrics(SM_CYMENU));
  std::printf("visible %d\n", IsWindowVisible(h) ? 1 : 0);
  return 0;
}

struct BoxScan {
  std::vector<HWND> found;
};

static BOOL CALLBACK CollectBox(HWND h, LPARAM p) {
  wchar_t cls[64];
  GetClassNameW(h, cls, 64);
  // A message box: a dialog with an OK or Yes button.
  if (!wcscmp(cls, L"#32770") && IsWindowVisible(h) && (GetDlgItem(h, IDOK) || GetDlgItem(h, IDYES)))
    reinterpret_cast<BoxScan*>(p)->found.push_back(h);
  return TRUE;
}

static BOOL CALLBACK LongestStatic(HWND h, LPARAM p) {
  wchar_t cls[64], text[2048];
  GetClassNameW(h, cls, 64);
  if (!_wcsicmp(cls, L"Static")) {
    GetWindowTextW(h, text, 2048);
    std::wstring* best = reinterpret_cast<std::wstring*>(p);
    if (wcslen(text) > best->size()) *best = text;
  }
  return TRUE;
}

static int Boxes(const char* log, double seconds, const char* answer) {
  int button = IDOK;
  if (answer && !std::strcmp(answer, "yes")) button = IDYES;
  if (answer && !std::strcmp(answer, "no")) button = IDNO;
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  std::vector<HWND> seen;
  while (GetTickCount() < end) {
    BoxScan scan;
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&scan));
    for (HWND h : scan.found) {
      bool old = false;
      for (HWND s : seen) old = old || s == h;
      if (old && IsWindow(h)) continue;
      Sleep(200);  // let the box finish painting its texts
      wchar_t caption[512];
      GetWindowTextW(h, caption, 512);
      std::wstring text;
      EnumChildWindows(h, LongestStatic, reinterpret_cast<LPARAM>(&text));
      FILE* f = std::fopen(log, "ab");
      if (f) {
        std::fprintf(f, "%s\t%s\n", Utf8(caption).c_str(), Utf8(text.c_str()).c_str());
        std::fclose(f);
      }
      seen.push_back(h);
      int b = button;
      if (b != IDOK && !GetDlgItem(h, b)) b = IDOK;
      PostMessageW(h, WM_COMMAND, MAKEWPARAM(b, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, b)));
    }
    Sleep(50);
  }
  return 0;
}

// A visible dialog (class #32770) whose caption is `title`.
struct DialogScan {
  std::wstring title;
  HWND found;
};

static BOOL CALLBACK FindDialog(HWND h, LPARAM p) {
  DialogScan* scan = reinterpret_cast<DialogScan*>(p);
  wchar_t cls[64], caption[256];
  GetClassNameW(h, cls, 64);
  GetWindowTextW(h, caption, 256);
  if (!wcscmp(cls, L"#32770") && IsWindowVisible(h) && scan->title == caption) scan->found = h;
  return TRUE;
}

static BOOL CALLBACK HasConnectingText(HWND h, LPARAM p) {
  wchar_t text[256];
  GetWindowTextW(h, text, 256);
  if (wcsstr(text, L"서버에 접속중입니다.")) *reinterpret_cast<bool*>(p) = true;
  return TRUE;
}

static BOOL CALLBACK FindConnecting(HWND h, LPARAM p) {
  bool has = false;
  if (IsWindowVisible(h)) EnumChildWindows(h, HasConnectingText, reinterpret_cast<LPARAM>(&has));
  if (has) *reinterpret_cast<bool*>(p) = true;
  return TRUE;
}

static BOOL CALLBACK ListWindow(HWND h, LPARAM) {
  if (!IsWindowVisible(h)) return TRUE;
  wchar_t cls[64], caption[256];
  GetClassNameW(h, cls, 64);
  GetWindowTextW(h, caption, 256);
  RECT r;
  GetWindowRect(h, &r);
  std::printf("%s\t%s\t%ld %ld %ld %ld\t%d\n", Utf8(cls).c_str(), Utf8(caption).c_str(), r.left, r.top, r.right,
              r.bottom, (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
  return TRUE;
}

static int Login(const char* id, const char* password, double seconds) {
  DialogScan scan = {L"로그인", nullptr};
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (!scan.found && GetTickCount() < end) {
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&scan));
    if (!scan.found) Sleep(50);
  }
  if (!scan.found) return 1;
  bool connecting = false;
  EnumWindows(FindConnecting, reinterpret_cast<LPARAM>(&connecting));
  std::printf("connecting-visible %d\n", connecting ? 1 : 0);
  SetDlgItemTextW(scan.found, 1003, Wide(id).c_str());
  SetDlgItemTextW(scan.found, 1004, Wide(password).c_str());
  PostMessageW(scan.found, WM_COMMAND, MAKEWPARAM(1007, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(scan.found, 1007)));
  return 0;
}

static int DialogClient(const char* title, double seconds) {
  wchar_t wide[256];
  if (MultiByteToWideChar(CP_ACP, 0, title, -1, wide, 256) <= 0) return 2;
  DialogScan scan = {wide, nullptr};
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (!scan.found && GetTickCount() < end) {
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&scan));
    if (!scan.found) Sleep(50);
  }
  if (!scan.found) return 1;
  RECT r;
  GetClientRect(scan.found, &r);
  MapWindowPoints(scan.found, nullptr, reinterpret_cast<POINT*>(&r), 2);
  std::printf("client %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  return 0;
}

static int Start(const char* exe, const char* parameters) {
  std::string line = std::string("\"") + exe + "\" " + parameters;
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // In the program's own folder, as the client starts the updater in the install folder.
  std::string folder = exe;
  size_t slash = folder.find_last_of("\\/");
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return 1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

static int Cover(int x, int y, int width, int height, double seconds) {
  HWND cover = CreateWindowExW(0, L"static", L"cover", WS_POPUP | WS_CAPTION | WS_VISIBLE, x, y, width, height, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!cover) return 1;
  SetForegroundWindow(cover);
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  MSG msg;
  while (GetTickCount() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
  DestroyWindow(cover);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "wait-window")) return WaitWindow(argv[2], atof(argv[3]));
  if (argc >= 3 && !std::strcmp(argv[1], "geometry")) return Geometry(argv[2]);
  if (argc >= 3 && !std::strcmp(argv[1], "close")) {
    HWND h = FindWindowW(Wide(argv[2]).c_str(), nullptr);
    return h && SendMessageW(h, WM_CLOSE, 0, 0) == 0 ? 0 : 1;
  }
  if (argc >= 2 && !std::strcmp(argv[1], "windows")) return EnumWindows(ListWindow, 0) ? 0 : 1;
  if (argc >= 5 && !std::strcmp(argv[1], "login")) return Login(argv[2], argv[3], atof(argv[4]));
  if (argc >= 4 && !std::strcmp(argv[1], "dialog")) return DialogClient(argv[2], atof(argv[3]));
  if (argc >= 4 && !std::strcmp(argv[1], "start")) return Start(argv[2], argv[3]);
  if (argc >= 7 && !std::strcmp(argv[1], "cover"))
    return Cover(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atof(argv[6]));
  if (argc >= 4 && !std::strcmp(argv[1], "boxes")) return Boxes(argv[2], atof(argv[3]), argc > 4 ? argv[4] : nullptr);
  std::fprintf(stderr, "usage: probe wait-window|geometry|close|boxes|windows|login ...\n");
  return 2;
}
