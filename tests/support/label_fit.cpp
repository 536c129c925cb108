// Texts measured against their controls, as the controls draw them.
#include "tests/support/label_fit.h"
#ifdef _WIN32
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/support/canvas_win.h"
#include "tests/support/window_text.h"

namespace {

std::string Utf8(const std::string& ansi) {
  wchar_t wide[1024];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 1024);
  if (n <= 0) return ansi;
  char out[2048];
  n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out, nullptr, nullptr);
  return n > 0 ? std::string(out) : ansi;
}

// Width of a text in the font of the control.
int Extent(HWND control, const std::string& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

// The ink of a text drawn in the font of the control at (16, 16) of a white picture:
// its first column relative to the pen, and its height in rows. False without ink.
bool InkOf(HWND control, const std::string& text, int* left, int* height) {
  const int W = 64 + 16 * static_cast<int>(text.size()), H = 96;
  Canvas canvas(W, H);
  if (!canvas.ok()) return false;
  HDC dc = canvas.dc();
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 16, 16, text.c_str(), static_cast<int>(text.size()));
  int first = W, top = H, bottom = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (canvas.Lightness(x, y) >= 3 * 224) continue;
      if (x < first) first = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  SelectObject(dc, oldFont);
  if (bottom < 0) return false;
  if (left) *left = first - 16;
  if (height) *height = bottom - top + 1;
  return true;
}

// The first character of a text (one or two bytes of the code page).
std::string FirstCharacter(const std::string& text) {
  if (text.empty()) return text;
  const char* next = CharNextA(text.c_str());
  return text.substr(0, static_cast<size_t>(next - text.c_str()));
}

// The rows a static gives a text as it draws it: DrawText's own wrapping at the
// static's width, trailing spaces included.
int DrawnHeight(HWND control, const std::string& text, UINT format, int width) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT r = {0, 0, width, 0};
  DrawTextA(dc, text.empty() ? " " : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()), &r,
            format | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return r.bottom - r.top;
}

// The height of one line of the control's font.
int LineHeight(HWND control) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

// The lines of a text, with their trailing spaces.
std::vector<std::string> RawLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// The lines of a text, each without its trailing spaces (they show nothing).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    lines.push_back(line);
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

struct Scan {
  std::vector<std::string> problems;
  std::vector<HWND> marks, texts;
  void Check(HWND w, const std::string& what, const std::string& text, int needs, int has) {
    if (needs <= has) return;
    char line[1200];
    std::snprintf(line, sizeof line, "%s \"%s\" needs %d pixels, has %d", what.c_str(), Utf8(text).c_str(), needs,
                  has);
    problems.push_back(line);
    (void)w;
  }
};

void CheckControl(HWND w, Scan& scan) {
  std::string cls = ClassOf(w), text = TextOf(w);
  LONG style = GetWindowLongA(w, GWL_STYLE);
  RECT client = {};
  GetClientRect(w, &client);
  const int width = client.right;
  if (!lstrcmpiA(cls.c_str(), "Static")) {
    LONG kind = style & SS_TYPEMASK;
    if (kind == SS_ICON) {
      scan.marks.push_back(w);
      return;
    }
    if (kind != SS_LEFT && kind != SS_LEFTNOWORDWRAP && kind != SS_CENTER && kind != SS_RIGHT) return;
    if (text.empty()) return;
    scan.texts.push_back(w);
    const int lineHeight = LineHeight(w);
    if (kind == SS_LEFTNOWORDWRAP) {
      // Cut at the right edge: what lies past it, trailing spaces aside, is lost.
      for (const std::string& line : Lines(text)) scan.Check(w, "static", line, Extent(w, line), width);
    } else {
      // Each line on one line, as the static wraps it (its trailing spaces too): a
      // wrapped line sends its words, or the lines below it, out of sight.
      UINT format = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
      for (const std::string& line : RawLines(text))
        if (DrawnHeight(w, line, format, width) > lineHeight)
          scan.Check(w, "static line wraps:", line, Extent(w, line), width);
    }
    // Every line within the static's height.
    int lines = static_cast<int>(RawLines(text).size());
    scan.Check(w, "static lines", text, lines * lineHeight, client.bottom);
  } else if (!lstrcmpiA(cls.c_str(), "Button")) {
    LONG kind = style & BS_TYPEMASK;
    if (text.empty()) return;
    // Owner-drawn captions start right of their icon; a check box's text right of
    // its box; a group box's title between its corners.
    if (kind == BS_OWNERDRAW) scan.Check(w, "button", text, 23 + Extent(w, text), width);
    else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)
      scan.Check(w, "check box", text, 17 + Extent(w, text), width);
    else if (kind == BS_GROUPBOX) scan.Check(w, "group box", text, 12 + Extent(w, text), width);
    // A push button's caption between its raised edges.
    else if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
      scan.Check(w, "push button", text, 4 * GetSystemMetrics(SM_CXEDGE) + Extent(w, text), width);
  } else if (!lstrcmpiA(cls.c_str(), "ComboBox")) {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(w, &info)) return;
    int room = info.rcItem.right - info.rcItem.left;
    int n = static_cast<int>(SendMessageA(w, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char item[256] = "";
      if (SendMessageA(w, CB_GETLBTEXTLEN, i, 0) >= static_cast<LRESULT>(sizeof item)) continue;
      SendMessageA(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      scan.Check(w, "combobox item", item, Extent(w, item) + 2, room);
      // The rows of the dropped list: one item's glyphs with a row of space above and
      // below them within its row, so that neighbours do not run into each other.
      int ink = 0;
      if (InkOf(w, item, nullptr, &ink))
        scan.Check(w, "combobox item height of", item, ink + 2,
                   static_cast<int>(SendMessageA(w, CB_GETITEMHEIGHT, 0, 0)));
    }
  } else if (!lstrcmpiA(cls.c_str(), WC_LISTVIEWA)) {
    if (style & LVS_NOCOLUMNHEADER) return;
    HWND header = reinterpret_cast<HWND>(SendMessageA(w, LVM_GETHEADER, 0, 0));
    int n = header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < n; ++i) {
      char title[128] = "";
      HDITEMA item = {};
      item.mask = HDI_TEXT | HDI_WIDTH;
      item.pszText = title;
      item.cchTextMax = sizeof title;
      if (!SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item))) continue;
      // The header keeps a margin of three edges on either side of a title.
      scan.Check(header, "column title", title, Extent(header, title) + 6 * GetSystemMetrics(SM_CXEDGE), item.cxy);
    }
  }
}

BOOL CALLBACK Visit(HWND w, LPARAM p) {
  if (IsWindowVisible(w)) CheckControl(w, *reinterpret_cast<Scan*>(p));
  return TRUE;
}

RECT ScreenRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

}  // namespace

std::vector<std::string> FindLabelsThatDoNotFit(HWND top) {
  Scan scan;
  EnumChildWindows(top, Visit, reinterpret_cast<LPARAM>(&scan));
  // A mark beside a text that starts under it: the text's leading spaces make room
  // for it, and the first character's ink starts past the mark's static, which
  // paints its whole rectangle, transparent columns of the icon too.
  for (HWND mark : scan.marks) {
    RECT m = ScreenRect(mark);
    for (HWND textWindow : scan.texts) {
      RECT t = ScreenRect(textWindow);
      if (t.left >= m.right || t.right <= m.right || t.top >= m.bottom || t.bottom <= m.top) continue;
      // The line at the mark's height.
      std::vector<std::string> lines = Lines(TextOf(textWindow));
      LONG middle = (m.top + m.bottom) / 2;
      size_t at = static_cast<size_t>(std::max<LONG>(0, (middle - t.top) / std::max(1, LineHeight(textWindow))));
      if (at >= lines.size()) continue;
      std::string first = lines[at];
      size_t spaces = first.find_first_not_of(' ');
      if (spaces == std::string::npos) continue;
      // The first character's ink, not its cell: the mark is drawn over the text.
      int bearing = 0;
      if (!InkOf(textWindow, FirstCharacter(first.substr(spaces)), &bearing, nullptr)) bearing = 0;
      int starts = t.left + Extent(textWindow, first.substr(0, spaces)) + bearing;
      scan.Check(textWindow, "text beside a mark", first, m.right - t.left, starts - t.left);
    }
  }
  return scan.problems;
}
#endif
