// Values set while the main window is built and read later: the placements that
// the layout applies at every resize, the owner-drawn buttons' hover flags and
// rectangles, the close box of the result tabs and the lists' sort directions.
#pragma once
#include <windows.h>

#include "client/engine/types.h"
#include "client/ui/controls.h"

// Four numbers per stretchable control, in the order given to SetRect: a position
// and either margins or fixed sizes, depending on the control.
struct LayoutRect {
  i32 x, y, a, b;
};

// The browse file list and the folder tree of one result slot; the splitter moves
// them tab by tab.
struct BrowseLayout {
  LayoutRect list;
  LayoutRect tree;
};

extern LayoutRect creditTextLayout, speedIconLayout, tabControlLayout, resultListLayout, serverListLayout,
    categoryListLayout, friendListLayout, downloadListLayout, uploadListLayout, portalViewLayout, bannerViewLayout;
extern BrowseLayout browseLayouts[RESULT_SLOTS];
// The credit-help button follows the bottom edge: its rectangle and its distance
// from the bottom.
extern RECT creditHelpButtonRect;
extern i32 creditHelpButtonOffset;

// The places every slot's browse list and tree start from.
const LayoutRect BROWSE_LIST_LAYOUT = {260, 58, 264, 164};
const LayoutRect FOLDER_TREE_LAYOUT = {4, 58, 252, 164};

// One owner-drawn button: its control id, its window, whether the cursor was over
// it at the last mouse move, and its rectangle in its parent as placed.
struct OwnerDrawnButton {
  u32 id;
  HWND window;
  u32 hover;
  RECT rect;
};
const u32 OWNER_DRAWN_BUTTONS = 24;
extern OwnerDrawnButton ownerDrawnButtons[OWNER_DRAWN_BUTTONS];
// The button of that control id, or null.
OwnerDrawnButton* FindOwnerDrawnButton(u32 id);

// The tab index whose close box is pressed; 0 when none.
extern u32 pressedCloseTab;

// Sort directions of the result, server and friend lists (1 ascending).
extern u32 resultSortAscending, serverSortAscending, friendSortAscending;
