// The main window's layout: every stretchable control placed from its stored values
// at each resize, the bottom strip anchored to the bottom edge, the balloons kept
// beside the window, the splitter of the browse tabs and the result tabs' close box.
#include "client/ui/layout.h"

#include <windows.h>
#include <commctrl.h>

#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/resources/resource.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/main_layout.h"
#include "client/ui/main_window.h"
#include "client/ui/owner_draw.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"
#include "client/ui/web_ctrl.h"

// Places the main window's controls from stored offsets and turns mouse input into splitter drags
// and result-tab closes. OnMainSize computes each position from the new client size and the stored
// layout, so repeated resizes add up no error. A drag starts in OnLeftButtonDown, follows the
// cursor in OnMouseMove, and on release writes the new tree width into browseLayouts, where the
// next resize finds it. splitterDrag and pressedCloseTab carry the state between the button
// messages. Balloons take screen coordinates, so both moving and resizing the window send them new
// positions.
SplitterDrag splitterDrag;
CursorReader readCursor = GetCursorPos;

namespace {

const i32 LOWEST_STRIP_HEIGHT = 100;
// A drag is applied only above this width. At 61 the smallest tree of 40 leaves the list 61 - 52 =
// 9 pixels.
const i32 SMALLEST_DRAG_CLIENT = 60;

// A control that moves or changes size is painted again whole, with its frame and
// its own children (a list's header), so that nothing keeps the look of the old place.
void Place(HWND w, i32 x, i32 y, i32 cx, i32 cy) {
  // Controls that do not exist are skipped here, so callers may pass null handles.
  if (!w) return;
  RECT before = {};
  GetWindowRect(w, &before);
  MoveWindow(w, x, y, cx, cy, TRUE);
  RECT after = {};
  GetWindowRect(w, &after);
  // An unchanged rectangle gets no forced repaint, which spares controls that a resize leaves in
  // place.
  if (!EqualRect(&before, &after))
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// Both sides stretch: (x, y), w - a by h - b, only when both are positive.
void Stretch(HWND w, const LayoutRect& r, i32 width, i32 height) {
  // `a` and `b` are what the control leaves free in total, not its size. A list at x 208 with `a`
  // 212 in a client 800 wide gets 588 pixels and ends at 796, 4 before the edge.
  i32 cx = width - r.a, cy = height - r.b;
  if (w && cx > 0 && cy > 0) Place(w, r.x, r.y, cx, cy);
}

// Fixed width, stretched height: only when the height is positive.
void StretchDown(HWND w, i32 x, const LayoutRect& r, i32 height) {
  // Here `a` is the real width, while `b` is still subtracted from the height. `x` comes
  // separately because the friend list is measured from the right edge.
  i32 cy = height - r.b;
  if (w && cy > 0) Place(w, x, r.y, r.a, cy);
}

// Each coordinate is cut to 16 bits, so a negative one, as on a monitor left of the primary, stays
// in its own half: x = -5 becomes 0xFFFB and y is untouched.
LPARAM TrackPoint(i32 x, i32 y) { return MAKELPARAM(static_cast<u16>(x), static_cast<u16>(y)); }

void PlaceCreditBalloon() {
  RECT r = {};
  if (!creditText || !GetWindowRect(creditText, &r)) return;
  SendMessageA(creditBalloon, TTM_TRACKPOSITION, 0,
               TrackPoint(r.left + CREDIT_BALLOON_ANCHOR.x, r.top + CREDIT_BALLOON_ANCHOR.y));
}

i32 ClientWidth() {
  RECT r = {};
  GetClientRect(mainWindow, &r);
  return r.right;
}

// Paints straight onto the window, outside any paint message. A later repaint would wipe the bar,
// which is why OnMainPaint draws it again during a drag.
void FillBar(const RECT& bar) {
  HDC dc = GetDC(mainWindow);
  if (!dc) return;
  HBRUSH brush = CreateSolidBrush(SPLITTER_BAR_COLOUR);
  FillRect(dc, &bar, brush);
  DeleteObject(brush);
  ReleaseDC(mainWindow, dc);
}

HCURSOR SplitterCursor() {
  static HCURSOR cursor = nullptr;
  // Loaded at the first use and kept. A cursor from LoadCursorA is shared, so nobody destroys it.
  if (!cursor) cursor = LoadCursorA(moduleInstance, MAKEINTRESOURCEA(IDC_SPLIT));
  return cursor;
}

int TabCount() { return tabControl ? static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0)) : 0; }

void RepaintTab(u32 tab) {
  RECT r = {};
  if (SendMessageA(tabControl, TCM_GETITEMRECT, tab, reinterpret_cast<LPARAM>(&r))) InvalidateRect(tabControl, &r, FALSE);
}

void ClearPressedCloseTab() {
  // The repaint is only queued here, so the tab is drawn after the index below has become 0. Zero
  // can mean "none" because result tabs start at FIXED_PAGES.
  if (pressedCloseTab) RepaintTab(pressedCloseTab);
  pressedCloseTab = 0;
}

void EndDrag() {
  // Cleared before the repaint, or OnMainPaint would draw the bar again. `bar` itself keeps its
  // value, since ApplyDrag reads it afterwards.
  splitterDrag.active = 0;
  InvalidateRect(mainWindow, &splitterDrag.bar, FALSE);
  ReleaseCapture();
}

void StartDragIfOnStrip(POINT p) {
  if (!OnSplitterStrip(p)) return;
  // OnSplitterStrip has just checked this slot and its tree, so both are used without another
  // test.
  u32 slot = GetCurrentFilledSlot();
  RECT tree;
  GetWindowRect(folderTrees[slot], &tree);
  POINT top = {tree.left, tree.top}, bottom = {tree.right, tree.bottom}, at = p;
  ScreenToClient(mainWindow, &top);
  ScreenToClient(mainWindow, &bottom);
  ScreenToClient(mainWindow, &at);
  SetCursor(SplitterCursor());
  splitterDrag.active = 1;
  // Five pixels wide around the cursor and as tall as the tree: a cursor at 200 gives 198 to 203.
  SetRect(&splitterDrag.bar, at.x - 2, top.y, at.x + 3, bottom.y);
  splitterDrag.freeBar = splitterDrag.bar;
  FillBar(splitterDrag.bar);
  splitterDrag.lastX = p.x;
  splitterDrag.lastY = p.y;
  // With the capture, moves and the release reach the main window even when the cursor is over a
  // child control or outside the window.
  SetCapture(mainWindow);
}

void DragStep(POINT p) {
  SetCursor(SplitterCursor());
  i32 dx = p.x - splitterDrag.lastX;
  splitterDrag.lastX = p.x;
  // The free bar moves without limits so that the painted one stays in step with the cursor. In a
  // client 400 wide, a free bar at 410 paints at 390; moving back 10 pixels still paints 390,
  // until the cursor really returns.
  OffsetRect(&splitterDrag.freeBar, dx, 0);
  RECT old = splitterDrag.bar;
  splitterDrag.bar = ClampSplitterBar(splitterDrag.freeBar, ClientWidth());
  FillBar(splitterDrag.bar);
  RECT uncovered;
  if (UncoveredBarPart(old, splitterDrag.bar, &uncovered)) InvalidateRect(mainWindow, &uncovered, FALSE);
}

// The released bar becomes the slot's tree width; tree and list move with it.
void ApplyDrag() {
  u32 slot = GetCurrentFilledSlot();
  i32 width = ClientWidth();
  if (slot >= RESULT_SLOTS || width <= SMALLEST_DRAG_CLIENT) return;
  RECT client = {};
  GetClientRect(mainWindow, &client);
  // A bar at 203 gives a tree 200 wide and a list starting at 208. Storing the three values first
  // keeps this split at the next OnMainSize.
  i32 t = TreeWidthForBar(splitterDrag.bar.left, width);
  BrowseLayout& l = browseLayouts[slot];
  l.tree.a = t;
  l.list.x = t + 8;
  l.list.a = t + 12;
  i32 treeHeight = client.bottom - l.tree.b, listHeight = client.bottom - l.list.b;
  if (treeHeight > 0) Place(folderTrees[slot], l.tree.x, l.tree.y, t, treeHeight);
  if (listHeight > 0) Place(browseLists[slot], t + 8, l.list.y, width - (t + 12), listHeight);
}

}  // namespace

RECT ClampSplitterBar(const RECT& freeBar, i32 clientWidth) {
  RECT bar = freeBar;
  // The margin is dropped in a client of 10 pixels or less, where two margins of 5 would leave no
  // room.
  i32 margin = clientWidth <= 10 ? 0 : 5;
  if (bar.left < margin) OffsetRect(&bar, margin - bar.left, 0);
  // Tested last, so the right limit wins when both cannot be met: at width 12 a five-pixel bar
  // ends at 2 to 7. At width 400, a bar at 398 to 403 moves to 390 to 395.
  if (bar.right > clientWidth - margin) OffsetRect(&bar, -(bar.right - (clientWidth - margin)), 0);
  return bar;
}

// Both bars are taken to have the same width and height. Moving from 100-105 to 102-107 uncovers
// 100-102, moving to 98-103 uncovers 103-105, and a jump without overlap uncovers the whole old
// bar.
int UncoveredBarPart(const RECT& oldBar, const RECT& newBar, RECT* out) {
  if (oldBar.left == newBar.left && oldBar.right == newBar.right) return 0;
  *out = oldBar;
  if (oldBar.left >= newBar.left && oldBar.left <= newBar.right) {
    out->left = newBar.right;
  } else if (oldBar.right >= newBar.left && oldBar.right <= newBar.right) {
    out->right = newBar.left;
  }
  return 1;
}

i32 TreeWidthForBar(i32 barLeft, i32 clientWidth) {
  i32 t = barLeft - 3;
  if (t < SMALLEST_TREE_WIDTH) return SMALLEST_TREE_WIDTH;
  // Too near the right edge, the tree steps back by 20 to leave the list room: at width 400 a bar
  // at 385 gives 382, which becomes 362.
  if (t >= clientWidth - 20) return t - 20;
  return t;
}

int OnSplitterStrip(POINT p) {
  u32 slot = GetCurrentFilledSlot();
  if (slot >= RESULT_SLOTS || resultSlots[slot].mode != RS_BROWSE || !folderTrees[slot]) return 0;
  RECT tree;
  if (!GetWindowRect(folderTrees[slot], &tree)) return 0;
  // A window rectangle's right is the first column outside it, so the strip starts beside the
  // tree. Both ends count: a right edge at 200 accepts 200 to 203.
  return p.x >= tree.right && p.x <= tree.right + SPLITTER_STRIP && p.y >= tree.top && p.y <= tree.bottom;
}

void ShowSplitterCursorOver(POINT p) {
  if (!splitterDrag.active && OnSplitterStrip(p)) SetCursor(SplitterCursor());
}

u32 CloseBoxAt(POINT p, i32 zone) {
  RECT t;
  if (!tabControl || !GetWindowRect(tabControl, &t)) return 0;
  int n = TabCount();
  // The fixed pages have no close box, so the search starts after them and a result of 0 is never
  // a real hit.
  for (int i = static_cast<int>(FIXED_PAGES); i < n; ++i) {
    RECT r = {};
    if (!SendMessageA(tabControl, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r))) continue;
    // Tab rectangles are relative to the control, so its screen corner is added. For a right edge
    // at 100, the press zone of 12 accepts 88 to 98 and the release zone of 16 accepts 84 to 98.
    if (p.x >= t.left + r.right - zone && p.x <= t.left + r.right - 2 && p.y >= t.top + r.top &&
        p.y <= t.top + r.bottom)
      return static_cast<u32>(i);
  }
  return 0;
}

void ClearSplitterDrag() { splitterDrag = SplitterDrag{}; }

void OnMainSize(int w, int h) {
  if (!tabControl) return;
  Place(tabControl, tabControlLayout.x, tabControlLayout.y, w - tabControlLayout.a, h - tabControlLayout.b);
  // Every slot is placed, shown or not, so a tab selected later already has the right size.
  for (u32 i = 0; i < RESULT_SLOTS; ++i) {
    Stretch(resultLists[i], resultListLayout, w, h);
    Stretch(browseLists[i], browseLayouts[i].list, w, h);
    StretchDown(folderTrees[i], browseLayouts[i].tree.x, browseLayouts[i].tree, h);
  }
  Stretch(serverListView, serverListLayout, w, h);
  StretchDown(categoryListView, categoryListLayout.x, categoryListLayout, h);
  StretchDown(friendListView, w - friendListLayout.x, friendListLayout, h);
  Stretch(downloadListView, downloadListLayout, w, h);
  Stretch(uploadListView, uploadListLayout, w, h);
  if (portalView) {
    i32 cx = w - portalViewLayout.a, cy = h - portalViewLayout.b;
    if (cx > 0 && cy > 0) portalView->MoveWindow(portalViewLayout.x, portalViewLayout.y, cx, cy, TRUE);
  }

  // The bottom strip stays where it would be at the lowest height.
  i32 hb = h < LOWEST_STRIP_HEIGHT ? LOWEST_STRIP_HEIGHT : h;
  if (bannerView)
    bannerView->MoveWindow(w - bannerViewLayout.x, hb - bannerViewLayout.y, bannerViewLayout.a, bannerViewLayout.b,
                           TRUE);
  Place(creditText, creditTextLayout.x, hb - creditTextLayout.y, creditTextLayout.a, creditTextLayout.b);
  Place(speedIcon, speedIconLayout.x, hb - speedIconLayout.y, speedIconLayout.a, speedIconLayout.b);
  RECT& help = creditHelpButtonRect;
  // `help` refers to the stored rectangle itself, so its size is read before SetRect overwrites
  // it.
  i32 helpWidth = help.right - help.left, helpHeight = help.bottom - help.top;
  i32 helpTop = hb - creditHelpButtonOffset;
  Place(creditHelpButton, help.left, helpTop, helpWidth, helpHeight);
  SetRect(&help, help.left, helpTop, help.left + helpWidth, helpTop + helpHeight);
  // Its hover repaint follows it.
  if (OwnerDrawnButton* b = FindOwnerDrawnButton(1170)) b->rect = help;

  // Comes after the credit text has moved, because the balloon is placed from the text's current
  // screen position.
  PlaceCreditBalloon();
}

void OnMainMove() {
  RECT window = {};
  if (!mainWindow || !GetWindowRect(mainWindow, &window)) return;
  if (settings.tourState == TOUR_SEARCH_HELP) {
    SendMessageA(helpBalloon, TTM_TRACKPOSITION, 0,
                 TrackPoint(window.left + searchHelpAnchor.x, window.top + searchHelpAnchor.y));
  } else if (settings.tourState == TOUR_SETTINGS && tourStep < TOUR_STEPS) {
    SendMessageA(helpBalloon, TTM_TRACKPOSITION, 0,
                 TrackPoint(window.left + tourAnchors[tourStep].x, window.top + tourAnchors[tourStep].y));
  }
  SendMessageA(serverInfoBalloon, TTM_TRACKPOSITION, 0,
               TrackPoint(window.left + SERVER_INFO_ANCHOR.x, window.top + SERVER_INFO_ANCHOR.y));
  PlaceCreditBalloon();
}

// Statics, check boxes and group boxes stand on the main window's background: the
// tab control paints no body of its own. Edit boxes keep their own colours.
LRESULT OnCtlColorStatic(HDC dc, HWND control) {
  char cls[16] = "";
  GetClassNameA(control, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") != 0 && lstrcmpiA(cls, "Button") != 0) return 0;
  HBRUSH background = reinterpret_cast<HBRUSH>(GetClassLongPtrA(mainWindow, GCLP_HBRBACKGROUND));
  LOGBRUSH look = {};
  // A class background may be a system colour number instead of a brush. GetObjectA then fails,
  // and 0 is returned as for the other classes.
  if (!background || !GetObjectA(background, sizeof look, &look)) return 0;
  // The text's background takes the brush's colour, or the letters would stand on boxes of another
  // colour.
  SetBkColor(dc, look.lbColor);
  return reinterpret_cast<LRESULT>(background);
}

void OnMainPaint() {
  HDC dc = GetDC(mainWindow);
  if (!dc) return;
  // The right side lies far outside usual windows, so clipping hides it and the edge seems to run
  // on.
  RECT frame = {250, 0, 10000, 20};
  DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
  if (splitterDrag.active) {
    HBRUSH brush = CreateSolidBrush(SPLITTER_BAR_COLOUR);
    FillRect(dc, &splitterDrag.bar, brush);
    DeleteObject(brush);
  }
  ReleaseDC(mainWindow, dc);
}

void OnMouseMove() {
  POINT p;
  if (!readCursor(&p)) return;
  if (splitterDrag.active) {
    DragStep(p);
    return;
  }
  TrackButtonHover(p);
}

void OnLeftButtonDown() {
  POINT p;
  if (!readCursor(&p)) return;
  // A drag whose release never arrived is dropped before a new one can start.
  splitterDrag.active = 0;
  StartDragIfOnStrip(p);
  OnTourLeftClick();

  if (TabCount() <= static_cast<int>(FIXED_PAGES)) {
    ClearPressedCloseTab();
    return;
  }
  u32 hit = CloseBoxAt(p, CLOSE_BOX_PRESS_ZONE);
  if (!hit) {
    ClearPressedCloseTab();
    return;
  }
  if (hit != pressedCloseTab) {
    // The press only remembers the tab; closing waits for the release.
    pressedCloseTab = hit;
    RepaintTab(hit);
  }
}

void OnLeftButtonUp() {
  POINT p;
  if (!readCursor(&p)) return;
  if (splitterDrag.active) {
    EndDrag();
    ApplyDrag();
  }
  if (!pressedCloseTab) return;
  if (TabCount() <= static_cast<int>(FIXED_PAGES)) {
    ClearPressedCloseTab();
    return;
  }
  // The release zone is wider than the press zone, so a small slip to the left still closes the
  // tab.
  u32 hit = CloseBoxAt(p, CLOSE_BOX_RELEASE_ZONE);
  // The press selected the tab; a selection elsewhere leaves every tab open.
  int selected = static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0));
  if (hit && hit == pressedCloseTab && selected == static_cast<int>(hit)) {
    RECT r = {};
    // The rectangle is read while the tab still exists.
    SendMessageA(tabControl, TCM_GETITEMRECT, hit, reinterpret_cast<LPARAM>(&r));
    CloseCurrentResultTab();
    InvalidateRect(tabControl, &r, FALSE);
    // Set directly, without ClearPressedCloseTab: after the close this index may belong to another
    // tab.
    pressedCloseTab = 0;
    return;
  }
  ClearPressedCloseTab();
}

void OnRightButtonDown() {
  // The right button cancels the drag: the bar goes away and the stored tree width stays.
  if (splitterDrag.active) EndDrag();
}
