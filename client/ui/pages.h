// The tab control's pages: which controls each tab shows, the map from result tabs
// to result slots, and the count and selection labels above a result list.
#pragma once
#include <windows.h>

#include "client/engine/types.h"
#include "client/ui/controls.h"

const u32 FIXED_PAGES = 5;  // tabs 0..4; result tabs start at 5
const u32 MAX_TABS = 13;

// Entry k is the result slot shown by tab 5 + k, or 0xFFFF when no tab stands there.
// The entries in use are the first (tab count - 5); opening and closing result tabs
// keep them contiguous.
typedef u32 TabSlotMap[RESULT_SLOTS];
extern TabSlotMap tabSlotMap;

// Shows the page or result tab selected in the tab control; an out-of-range
// selection falls back to the last tab.
void ShowTabPage();
// Shows the result tab at `tab` (5 or more) and hides every fixed page.
void ShowResultTab(i32 tab);
// What a browse file list's selection holds: 0 nothing, 1 only folder rows, 2 at
// least one file row (rows at or below the slot's folder rows).
int GetBrowseSelectionKind(u32 slot);
