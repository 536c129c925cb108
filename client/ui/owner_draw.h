// The owner-drawn buttons and tabs: what each one shows, decided from its state,
// and the hover flags the mouse moves keep.
#pragma once
#include <windows.h>

#include "client/engine/types.h"

enum ItemEdgeLook : u32 { LOOK_FLAT = 0, LOOK_RAISED = 1, LOOK_SUNKEN = 2 };

// What one button or tab shows over its face. An icon size of 0 draws the icon
// at the size stored in the resource.
struct ItemLook {
  u32 edge;
  u32 icon;
  i32 iconX, iconY, iconSize;
  char text[128];
  i32 textX, textY;
  u32 embossed;  // grey caption with a white shadow one pixel right and down
  u32 colourSet;
  COLORREF textColour;
  // A result tab's close box and the etched separator left of it.
  u32 closeIcon;
  i32 closeX, closeY;
  RECT separator;
};

// The look of a button of the table, or of tab `item` when `window` is the tab
// control; 0 when the window is neither.
int PlanItemLook(HWND window, u32 item, UINT itemState, const RECT& rc, ItemLook* look);

// The hover part of a mouse move: the flags of the buttons tracked on the selected
// page follow the cursor, each change repainting the button's rectangle.
void TrackButtonHover(POINT screen);
