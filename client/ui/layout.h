// The main window's layout at every resize, the balloons beside the window, the
// splitter between a browse tab's folder tree and its file list, and the close box
// of the result tabs. The mouse handlers run before the message is dispatched.
#pragma once
#include <windows.h>

#include "client/engine/types.h"

// A splitter drag: the bar as the mouse moved it (`freeBar`) and as painted inside
// the client area (`bar`), both in main-window client coordinates; `lastX` is the
// cursor's screen x at the last step.
struct SplitterDrag {
  u32 active;
  RECT freeBar;
  i32 lastX, lastY;
  RECT bar;
};
extern SplitterDrag splitterDrag;

// Where the mouse handlers and the folder tree's menu read the cursor (screen
// coordinates): GetCursorPos; tests put their own in its place.
typedef BOOL(WINAPI* CursorReader)(POINT* at);
extern CursorReader readCursor;

const COLORREF SPLITTER_BAR_COLOUR = 0x00009A9C;
const i32 SPLITTER_STRIP = 3;
const i32 SMALLEST_TREE_WIDTH = 40;
// Close-box zones left of a result tab's right edge, ending 2 pixels before it.
const i32 CLOSE_BOX_PRESS_ZONE = 12;
const i32 CLOSE_BOX_RELEASE_ZONE = 16;

// The bar kept inside a client area `clientWidth` wide, its width unchanged.
RECT ClampSplitterBar(const RECT& freeBar, i32 clientWidth);
// The part of the old bar that the new one leaves uncovered: 1 and `out`, or 0.
int UncoveredBarPart(const RECT& oldBar, const RECT& newBar, RECT* out);
// The tree width a release with the bar's left at `barLeft` gives.
i32 TreeWidthForBar(i32 barLeft, i32 clientWidth);
// 1 when the screen point is on the hit strip right of the selected browse tab's tree.
int OnSplitterStrip(POINT screen);
// The cursor of the splitter when the point is on its strip (no drag running).
void ShowSplitterCursorOver(POINT screen);
// The result tab (5 or more) whose close box holds the screen point, 0 for none.
u32 CloseBoxAt(POINT screen, i32 zone);
