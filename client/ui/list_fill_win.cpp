// The lists whose drawing is held, and their one redraw.
#include "client/ui/list_fill.h"

#include <commctrl.h>

#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"

namespace {

struct Held {
  HWND list;
  u32 depth;   // holds not yet ended; 0: waits for the tick's end
  bool whole;  // redraw the whole list; else only rows beyond the view were added
};
const u32 MAX_HELD = 64;
Held held[MAX_HELD];
u32 heldCount = 0;

Held* Find(HWND list) {
  for (u32 i = 0; i < heldCount; ++i)
    if (held[i].list == list) return &held[i];
  return nullptr;
}

bool IsListView(HWND w) {
  char name[32] = "";
  GetClassNameA(w, name, sizeof name);
  return lstrcmpiA(name, WC_LISTVIEWA) == 0;
}

void Redraw(HWND list, bool whole) {
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  if (whole) RedrawWindow(list, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
  else ValidateRect(list, nullptr);  // nothing in view changed: only the scroll bar, drawn by the list
}

void Drop(Held* h) {
  HWND list = h->list;
  bool whole = h->whole;
  *h = held[--heldCount];
  Redraw(list, whole);
}

Held* Hold(HWND list, bool whole) {
  Held* h = Find(list);
  if (!h) {
    if (!IsWindowVisible(list) || heldCount == MAX_HELD) return nullptr;
    // A list that was waiting to be painted anyway is painted whole.
    whole = whole || GetUpdateRect(list, nullptr, FALSE);
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    h = &held[heldCount++];
    *h = Held{list, 0, whole};
  }
  h->whole = h->whole || whole;
  ++h->depth;
  return h;
}

}  // namespace

void HoldListDrawing(HWND list, u32 rowsComing) {
  if (!list || !Hold(list, true)) return;
  if (rowsComing && IsListView(list)) {
    LRESULT rows = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows + rowsComing), LVSICF_NOINVALIDATEALL);
  }
}

void HoldListForRowAt(HWND list, int position) {
  if (!list) return;
  int top = static_cast<int>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0));
  int page = static_cast<int>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0));
  Hold(list, position <= top + page);
}

void EndListDrawingHold(HWND list) {
  Held* h = list ? Find(list) : nullptr;
  if (!h || h->depth == 0) return;
  if (--h->depth == 0 && !InTickWork()) Drop(h);
}

void DrawHeldListsNow() {
  while (heldCount) Drop(&held[heldCount - 1]);
}

int IsListDrawingHeld(HWND list) { return list && Find(list) ? 1 : 0; }

void DrawListsHeldByTick() {
  for (u32 i = heldCount; i-- > 0;)
    if (held[i].depth == 0) Drop(&held[i]);
}

namespace {

HWND FillWindow(u32 list, u32 slot) {
  switch (list) {
    case FILL_BROWSE_FILES: return slot < RESULT_SLOTS ? browseLists[slot] : nullptr;
    case FILL_BROWSE_TREE: return slot < RESULT_SLOTS ? folderTrees[slot] : nullptr;
    case FILL_SERVER_LIST: return serverListView;
    default: return nullptr;
  }
}

}  // namespace

void BeginListFill(u32 list, u32 slot, u32 rows) { HoldListDrawing(FillWindow(list, slot), rows); }
void EndListFill(u32 list, u32 slot) { EndListDrawingHold(FillWindow(list, slot)); }
