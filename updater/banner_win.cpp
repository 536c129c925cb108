// The banner bitmap stretched to its area: a static of the bitmap kind takes the
// bitmap's own size, which need not match the dialog's units.
#include "updater/banner.h"

#include "updater/resources/resource.h"

namespace {

HBITMAP fittedBanner = nullptr;

BOOL CALLBACK FindBitmapStatic(HWND child, LPARAM found) {
  char cls[16] = "";
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void FitBannerToArea(HWND dialog, HINSTANCE module) {
  HWND banner = nullptr;
  EnumChildWindows(dialog, FindBitmapStatic, reinterpret_cast<LPARAM>(&banner));
  if (!banner) return;
  RECT area = BANNER_AREA;
  MapDialogRect(dialog, &area);
  const int width = area.right - area.left, height = area.bottom - area.top;
  HBITMAP source = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(IDB_BANNER), IMAGE_BITMAP, 0, 0, 0));
  BITMAP info = {};
  if (!source || !GetObjectA(source, sizeof info, &info) || width <= 0 || height <= 0) {
    if (source) DeleteObject(source);
    return;
  }
  HDC screen = GetDC(dialog);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  HBITMAP fitted = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, fitted);
  SetStretchBltMode(to, HALFTONE);
  SetBrushOrgEx(to, 0, 0, nullptr);
  StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(dialog, screen);
  DeleteObject(source);
  // The static draws the bitmap at its own size; it gets the area's place and size.
  HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
      SendMessageA(banner, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(fitted)));
  if (old && old != fitted) DeleteObject(old);
  SetWindowPos(banner, nullptr, area.left, area.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (fittedBanner && fittedBanner != fitted) DeleteObject(fittedBanner);
  fittedBanner = fitted;
}
