// Texts measured against their controls, as the controls draw them.
#include "tests/support/label_fit.h"
#ifdef _WIN32
#include <commctrl.h>

#include <cstdio>
#include <vector>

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
    if (kind != SS_LEFT && kind != SS_LEFTNOWORDWRAP && kind != SS_CENTER) return;
    if (text.empty()) return;
    scan.texts.push_back(w);
    // Each line on one line: a wrapping static that wraps a line pushes the lines
    // below it off their places.
    for (const std::string& line : Lines(text)) scan.Check(w, "static", line, Extent(w, line), width);
  } else if (!lstrcmpiA(cls.c_str(), "Button")) {
    LONG kind = style & BS_TYPEMASK;
    if (text.empty()) return;
    // Owner-drawn captions start right of their icon; a check box's text right of
    // its box; a group box's title between its corners.
    if (kind == BS_OWNERDRAW) scan.Check(w, "button", text, 23 + Extent(w, text), width);
    else if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX) scan.Check(w, "check box", text, 17 + Extent(w, text), width);
    else if (kind == BS_GROUPBOX) scan.Check(w, "group box", text, 12 + Extent(w, text), width);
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

// Where the picture of an icon static ends: one past its rightmost opaque column,
// in screen coordinates (the static's right edge when the icon cannot be read).
LONG InkRight(HWND mark) {
  RECT r = {};
  GetWindowRect(mark, &r);
  HICON icon = reinterpret_cast<HICON>(SendMessageA(mark, STM_GETICON, 0, 0));
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return r.right;
  BITMAP mask = {};
  LONG right = r.right;
  if (info.hbmMask && GetObjectA(info.hbmMask, sizeof mask, &mask) && mask.bmWidth > 0) {
    const int width = mask.bmWidth, height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -mask.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<DWORD> bits(static_cast<size_t>(width) * mask.bmHeight);
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, info.hbmMask, 0, mask.bmHeight, bits.data(), &bi, DIB_RGB_COLORS)) {
      int last = -1;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if ((bits[static_cast<size_t>(y) * width + x] & 0xFFFFFF) == 0 && x > last) last = x;
      // The icon is drawn at the static's own size.
      if (last >= 0) right = r.left + (last + 1) * (r.right - r.left) / width;
    }
    ReleaseDC(nullptr, dc);
  }
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return right;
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
  // for it, and the first character's cell starts no earlier than the mark's last
  // column of picture (a glyph's side bearing keeps its ink off it).
  for (HWND mark : scan.marks) {
    RECT m = ScreenRect(mark);
    m.right = InkRight(mark);
    for (HWND textWindow : scan.texts) {
      RECT t = ScreenRect(textWindow);
      if (t.left >= m.right || t.right <= m.right || t.top >= m.bottom || t.bottom <= m.top) continue;
      std::string first = Lines(TextOf(textWindow))[0];
      size_t spaces = first.find_first_not_of(' ');
      if (spaces == std::string::npos) continue;
      int starts = t.left + Extent(textWindow, first.substr(0, spaces));
      scan.Check(textWindow, "text beside a mark", first, m.right - 1 - t.left, starts - t.left);
    }
  }
  return scan.problems;
}
#endif
