// The download dialog's banner fills the area the dialog's template gives it, in
// whatever units the dialog's font makes: the program's own dialog and bitmap.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/banner.h"
#include "updater/resources/resource.h"

namespace {

// Loads the updater's executable as data, creates its download dialog from the template inside and
// compares the banner's placement with BANNER_AREA. FittingDlgProc makes the call under test while
// the dialog initializes. It reads this shared handle, which must therefore be set before
// CreateDialogParamA, since that sends WM_INITDIALOG before it returns.
HMODULE program = nullptr;

INT_PTR CALLBACK FittingDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    FitBannerToArea(dialog, program);
    return TRUE;
  }
  return FALSE;
}

BOOL CALLBACK FindBanner(HWND child, LPARAM found) {
  char cls[16] = "";
  GetClassNameA(child, cls, sizeof cls);
  // The static control's type is a number in the low style bits, not a flag, so it is masked out
  // and compared whole.
  if (!lstrcmpiA(cls, "Static") && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

TEST(UpdaterBanner, FillsItsAreaOfTheDownloadDialog) {
  const char* exe = std::getenv("PINDO_UPDATER_EXE");
  ASSERT_TRUE(exe);
  program = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(program);
  HWND dialog = CreateDialogParamA(program, MAKEINTRESOURCEA(IDD_DOWNLOAD), nullptr, FittingDlgProc, 0);
  ASSERT_TRUE(dialog);
  ShowWindow(dialog, SW_SHOWNOACTIVATE);
  UpdateWindow(dialog);
  HWND banner = nullptr;
  EnumChildWindows(dialog, FindBanner, reinterpret_cast<LPARAM>(&banner));
  ASSERT_TRUE(banner);
  RECT area = BANNER_AREA, client = {}, placed = {};
  // Converts dialog units to pixels by this dialog's own font, so the dialog must exist first.
  MapDialogRect(dialog, &area);
  GetClientRect(dialog, &client);
  GetWindowRect(banner, &placed);
  // GetWindowRect answers in screen coordinates; the RECT is converted as two points to match the
  // area.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(area.right - area.left, client.right) << "the area spans the dialog";
  EXPECT_EQ(placed.left, area.left);
  EXPECT_EQ(placed.top, area.top);
  EXPECT_EQ(placed.right, area.right);
  EXPECT_EQ(placed.bottom, area.bottom);
  // The picture reaches the area's right end: no dialog face beside it.
  RedrawWindow(banner, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  HDC dc = GetDC(banner);
  // Pixel columns count from 0, so the last one is the width less 1.
  COLORREF right = GetPixel(dc, area.right - area.left - 1, 3);
  ReleaseDC(banner, dc);
  EXPECT_NE(right, GetSysColor(COLOR_BTNFACE));
  EXPECT_NE(right, CLR_INVALID);
  DestroyWindow(dialog);
  FreeLibrary(program);
}
