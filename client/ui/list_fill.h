// Holding a list's drawing while rows go in: WM_SETREDRAW off, room reserved with
// LVM_SETITEMCOUNT, one redraw at the end. Only a list that is on screen is held
// (a hidden one does not draw). A hold that ends inside the tick's work lasts until
// the tick's end, so rows added one at a time are drawn once per tick.
#pragma once
#include <windows.h>

#include "client/engine/types.h"

void HoldListDrawing(HWND list, u32 rowsComing);
// A hold for one row about to go in at `position`: when every row so held lies
// beyond the rows in view, the end redraws only what the list draws itself (its
// scroll bar), not the rows.
void HoldListForRowAt(HWND list, int position);
void EndListDrawingHold(HWND list);
// DrawHeldListsNow (ui_calls.h) ends every hold: page switches and modal boxes call
// it first, so that no hold outlives the list's visibility or waits behind a box.
// 1 while the list's drawing is held.
int IsListDrawingHeld(HWND list);

class ListRowHold {
 public:
  ListRowHold(HWND list, int position) : list_(list) { HoldListForRowAt(list, position); }
  ~ListRowHold() { EndListDrawingHold(list_); }
  ListRowHold(const ListRowHold&) = delete;
  ListRowHold& operator=(const ListRowHold&) = delete;

 private:
  HWND list_;
};

class ListDrawingHold {
 public:
  ListDrawingHold(HWND list, u32 rowsComing) : list_(list) { HoldListDrawing(list, rowsComing); }
  ~ListDrawingHold() { EndListDrawingHold(list_); }
  ListDrawingHold(const ListDrawingHold&) = delete;
  ListDrawingHold& operator=(const ListDrawingHold&) = delete;

 private:
  HWND list_;
};
