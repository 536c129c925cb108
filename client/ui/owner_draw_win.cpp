// Owner-drawn buttons and tabs: flat buttons with an icon and a caption, raised
// under the mouse and sunken while pressed; tabs with their page icon, or a result
// tab's icon, colour and close box.
#include "client/ui/owner_draw.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "client/engine/result_slots.h"
#include "client/resources/resource.h"
#include "client/ui/layout.h"
#include "client/ui/main_layout.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"

namespace {

// Draws the owner-drawn buttons and tabs in two steps. PlanItemLook works out an ItemLook from the
// item's id, state and rectangle without drawing, and PaintLook then puts that look on the device
// context; OnDrawItem joins the two for each WM_DRAWITEM. Apart from this, TrackButtonHover
// updates the hover flags in ownerDrawnButtons as the mouse moves and invalidates the buttons that
// changed, so the next draw request shows the raised edge.
const u32 OWN_SIZE = 0;

struct ButtonStyle {
  u32 id;
  u32 icon;
  i32 iconSize;      // 0 own size, else 16
  u32 disabledIcon;  // 0: no disabled look
  u32 caption;
};

// The ids must match those given to MakeButton. A button without a row is not drawn at all, except
// the list refresh button, whose look depends on the slot's state and is planned separately. Rows
// whose last value is 0 show just the icon, even if the button has text.
const ButtonStyle BUTTON_STYLES[] = {
    {1153, IDI_BUTTON_SEARCH, OWN_SIZE, 0, 1},
    {1170, IDI_BUTTON_HELP, OWN_SIZE, 0, 1},
    {1178, IDI_BUTTON_BACK, OWN_SIZE, 0, 1},
    {1179, IDI_BUTTON_FORWARD, OWN_SIZE, 0, 1},
    {1180, IDI_BUTTON_STOP, OWN_SIZE, 0, 1},
    {1181, IDI_BUTTON_HOME, OWN_SIZE, 0, 1},
    {1182, IDI_BUTTON_REFRESH, OWN_SIZE, 0, 1},
    {1173, IDI_BUTTON_TITLE_SEARCH, OWN_SIZE, 0, 1},
    {1172, IDI_BUTTON_RELOAD, 16, IDI_BUTTON_WAITING, 1},
    {1175, IDI_BUTTON_OWN_SERVER, OWN_SIZE, 0, 1},
    {1176, IDI_BUTTON_BY_ID, OWN_SIZE, 0, 1},
    {1166, IDI_BUTTON_FILE_DB, 16, IDI_BUTTON_WAITING, 1},
    {1158, IDI_BUTTON_SERVER_START, 16, IDI_BUTTON_SERVER_START_OFF, 1},
    {1159, IDI_BUTTON_SERVER_STOP, 16, IDI_BUTTON_SERVER_STOP_OFF, 1},
    {1154, IDI_BUTTON_FOLDER, 16, 0, 0},
    {1155, IDI_BUTTON_FOLDER, 16, 0, 0},
    {1156, IDI_BUTTON_FOLDER, 16, IDI_BUTTON_FOLDER_OFF, 0},
    {1157, IDI_BUTTON_FOLDER, 16, IDI_BUTTON_FOLDER_OFF, 0},
    {1167, IDI_BUTTON_REMOVE, OWN_SIZE, 0, 1},
    {1169, IDI_BUTTON_OPEN_FOLDER, OWN_SIZE, 0, 1},
    {1168, IDI_BUTTON_REMOVE, OWN_SIZE, 0, 1},
    {1162, IDI_BUTTON_FILTER, OWN_SIZE, 0, 1},
    {1174, IDI_BUTTON_FILTER, OWN_SIZE, 0, 1},
};
const u32 LIST_REFRESH_BUTTON = 1177;

// Indexed by tab number, in the same order as the tab names.
const u32 PAGE_ICONS[FIXED_PAGES] = {IDI_PAGE_MAIN, IDI_PAGE_SERVERS, IDI_PAGE_SETTINGS, IDI_PAGE_DOWNLOADS,
                                     IDI_PAGE_UPLOADS};
// COLORREF stores blue in the high byte, so this is pure blue and the next one purple.
const COLORREF SEARCH_TAB_COLOUR = 0x00FF0000;
const COLORREF BROWSE_TAB_COLOUR = 0x00800080;
const COLORREF SHADOW_WHITE = 0x00FFFFFF;
const COLORREF EMBOSS_GREY = 0x00828282;

const ButtonStyle* StyleOf(u32 id) {
  for (const ButtonStyle& s : BUTTON_STYLES)
    if (s.id == id) return &s;
  return nullptr;
}

// The text without its last `cut` bytes (the trailing spaces tabs carry).
void CopyCut(char* out, size_t room, const char* text, size_t cut) {
  // Counts bytes, not characters. Nine bytes with a cut of 4 keep 5; a text no longer than the cut
  // gives an empty string. The result is then limited to room - 1 bytes to leave space for the
  // terminator, so room must be at least 1.
  size_t n = std::strlen(text);
  n = n > cut ? n - cut : 0;
  if (n >= room) n = room - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

void CopyLiteral(char* out, size_t room, const char* text) { CopyCut(out, room, text, 0); }

// A standard button: flat, raised under the mouse or sunken while pressed, its icon
// and caption from the anchor.
void PlanStandard(const OwnerDrawnButton* b, u32 icon, i32 iconSize, u32 caption, u32 iconOnly, UINT itemState,
                  const RECT& rc, ItemLook* look) {
  // For a rectangle starting at 0, 0 the icon goes to 5, 2 and the caption to 23, 4. While pressed
  // both move one pixel right and down, to 6, 3 and 24, 5. An icon without a caption sits at 2, 2.
  i32 x = rc.left + 5, y = rc.top + 4;
  // The state must be exactly these two flags; with any further flag set, the button is not drawn
  // as pressed.
  if (itemState == (ODS_SELECTED | ODS_FOCUS)) {
    look->edge = LOOK_SUNKEN;
    ++x;
    ++y;
  } else if (b && b->hover == 1) {
    look->edge = LOOK_RAISED;
  }
  look->icon = icon;
  look->iconSize = iconSize;
  if (iconOnly) {
    look->iconX = x - 3;
    look->iconY = y - 2;
    return;
  }
  look->iconX = x;
  look->iconY = y - 2;
  if (caption && b && b->window) {
    GetWindowTextA(b->window, look->text, b->id == 1153 ? 64 : sizeof look->text);
    look->textX = x + 18;
    look->textY = y;
  }
}

// This button's look follows the current slot's list transfer. While the list is being received or
// there is no server, it shows a waiting text with no hover or pressed edge. Once the transfer has
// ended it looks like a standard button. With no browse slot current, the look stays empty and
// only the face is painted.
void PlanListRefresh(const OwnerDrawnButton* b, UINT itemState, const RECT& rc, ItemLook* look) {
  u32 slot = GetCurrentResultSlot();
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].mode != RS_BROWSE) return;
  const char* waiting = nullptr;
  switch (resultSlots[slot].browseState) {
    case BS_RECEIVING: waiting = "리스트받는중"; break;
    case BS_ENDED: PlanStandard(b, IDI_BUTTON_RELOAD, OWN_SIZE, 1, 0, itemState, rc, look); return;
    case BS_NO_SERVER: waiting = "서버가없습니다"; break;
    default: return;
  }
  look->icon = IDI_BUTTON_WAITING;
  look->iconX = rc.left + 5;
  look->iconY = rc.top + 2;
  CopyLiteral(look->text, sizeof look->text, waiting);
  look->textX = rc.left + 23;
  look->textY = rc.top + 4;
}

void PlanButton(const OwnerDrawnButton* b, const ButtonStyle* style, UINT itemState, const RECT& rc,
                ItemLook* look) {
  // Must come before style is read: this id has no row in BUTTON_STYLES, so style is null here.
  if (b->id == LIST_REFRESH_BUTTON) {
    PlanListRefresh(b, itemState, rc, look);
    return;
  }
  // A disabled button with its own disabled icon gets that icon and an embossed caption, at the
  // same positions as the standard look. Buttons without one look the same whether enabled or not.
  if (style->disabledIcon && b->window && !IsWindowEnabled(b->window)) {
    look->icon = style->disabledIcon;
    look->iconSize = 16;
    if (!style->caption) {
      look->iconX = rc.left + 2;
      look->iconY = rc.top + 2;
      return;
    }
    look->iconX = rc.left + 5;
    look->iconY = rc.top + 2;
    GetWindowTextA(b->window, look->text, sizeof look->text);
    look->textX = rc.left + 23;
    look->textY = rc.top + 4;
    look->embossed = 1;
    return;
  }
  PlanStandard(b, style->icon, style->iconSize, style->caption, !style->caption, itemState, rc, look);
}

void PlanTab(u32 tab, const RECT& rc, ItemLook* look) {
  char text[128] = {};
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(tabControl, TCM_GETITEMA, tab, reinterpret_cast<LPARAM>(&item));
  look->colourSet = 1;
  look->textColour = 0;
  if (tab < FIXED_PAGES) {
    look->icon = PAGE_ICONS[tab];
    look->iconX = rc.left + 4;
    look->iconY = rc.top + 2;
    // Removes the four spaces at the end of each fixed page name; result tab titles lose five
    // bytes further down.
    CopyCut(look->text, sizeof look->text, text, 4);
    look->textX = rc.left + 26;
    look->textY = rc.top + 4;
    return;
  }
  // Tabs after the fixed pages go through tabSlotMap, whose entry 0 belongs to the first result
  // tab. A tab out of range or without a valid slot keeps a look with no icon or text.
  if (tab >= MAX_TABS) return;
  u32 slot = tabSlotMap[tab - FIXED_PAGES];
  if (slot >= RESULT_SLOT_COUNT) return;
  bool search = resultSlots[slot].mode == RS_SEARCH;
  look->textColour = search ? SEARCH_TAB_COLOUR : BROWSE_TAB_COLOUR;
  look->icon = search ? IDI_TAB_SEARCH : IDI_TAB_BROWSE;
  look->iconX = rc.left + 2;
  look->iconY = rc.top + 1;
  CopyCut(look->text, sizeof look->text, text, 5);
  look->textX = rc.left + 18;
  look->textY = rc.top + 4;
  look->closeIcon = tab == pressedCloseTab ? IDI_CLOSE_BOX_PRESSED : IDI_CLOSE_BOX;
  // On the selected tab the close box sits four pixels further left and one lower. With a right
  // edge of 200 it starts at 185 and its separator at 181; on other tabs at 189 and 185. The gap
  // of four pixels stays the same.
  if (static_cast<LRESULT>(tab) == SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)) {
    look->closeX = rc.right - 15;
    look->closeY = rc.top + 5;
    SetRect(&look->separator, rc.right - 19, rc.top, rc.right, rc.bottom - 4);
  } else {
    look->closeX = rc.right - 11;
    look->closeY = rc.top + 4;
    SetRect(&look->separator, rc.right - 15, rc.top, rc.right, rc.bottom);
  }
}

// Loads and destroys the icon on every draw, because an icon that is not loaded as shared would
// otherwise leak a handle with each repaint. An id of 0 means no icon.
void DrawIconResource(HDC dc, u32 id, i32 x, i32 y, i32 size) {
  if (!id) return;
  HICON icon = static_cast<HICON>(
      LoadImageA(moduleInstance, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
  if (!icon) return;
  DrawIconEx(dc, x, y, icon, size, size, 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
}

void PaintLook(HDC dc, RECT rc, const ItemLook& look) {
  // Fills the face first, which erases the previous look; edges, icon and text go on top.
  DrawEdge(dc, &rc, 0, BF_MIDDLE);
  if (look.edge == LOOK_SUNKEN) DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
  if (look.edge == LOOK_RAISED) DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
  DrawIconResource(dc, look.icon, look.iconX, look.iconY, look.iconSize);
  if (look.colourSet) SetTextColor(dc, look.textColour);
  int length = static_cast<int>(std::strlen(look.text));
  if (length && look.embossed) {
    // With a transparent background the grey text does not wipe out the white shadow drawn just
    // before it.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, SHADOW_WHITE);
    TextOutA(dc, look.textX + 1, look.textY + 1, look.text, length);
    SetTextColor(dc, EMBOSS_GREY);
    TextOutA(dc, look.textX, look.textY, look.text, length);
    // Black text and an opaque background are put back because the device context belongs to the
    // sender of the draw request.
    SetTextColor(dc, 0);
    SetBkMode(dc, OPAQUE);
  } else if (length) {
    TextOutA(dc, look.textX, look.textY, look.text, length);
  }
  if (look.closeIcon) {
    DrawIconResource(dc, look.closeIcon, look.closeX, look.closeY, 0);
    RECT etch = look.separator;
    // A light line and a dark line side by side make the groove; moving left by one pixel places
    // the second next to the first.
    DrawEdge(dc, &etch, BDR_RAISEDINNER, BF_LEFT);
    ++etch.left;
    DrawEdge(dc, &etch, BDR_SUNKENOUTER, BF_LEFT);
  }
  if (look.colourSet) SetTextColor(dc, 0);
}

// One tracked button follows the cursor; a change repaints its rectangle.
void Track(u32 id, POINT p) {
  OwnerDrawnButton* b = FindOwnerDrawnButton(id);
  if (!b || !b->window) return;
  RECT r;
  if (!GetWindowRect(b->window, &r)) return;
  // Compared in screen coordinates, and the right and bottom edges count as inside.
  u32 inside = p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
  // Without this test every mouse move would repaint the button.
  if (b->hover == inside) return;
  b->hover = inside;
  // The stored rectangle is in the parent's client coordinates, so the parent is invalidated. No
  // erase is needed, as PaintLook fills the face itself.
  InvalidateRect(GetParent(b->window), &b->rect, FALSE);
}

template <size_t N>
void TrackAll(const u32 (&ids)[N], POINT p) {
  for (u32 id : ids) Track(id, p);
}

}  // namespace

// Clears the look first, so whatever a planner leaves unset means flat, no icon and no text. A
// null window is turned away before the search because unused table entries also hold null and
// would match.
int PlanItemLook(HWND window, u32 item, UINT itemState, const RECT& rc, ItemLook* look) {
  *look = ItemLook{};
  if (!window) return 0;
  if (window == tabControl) {
    PlanTab(item, rc, look);
    return 1;
  }
  for (u32 i = 0; i < OWNER_DRAWN_BUTTONS; ++i) {
    const OwnerDrawnButton& b = ownerDrawnButtons[i];
    if (b.window != window) continue;
    const ButtonStyle* style = StyleOf(b.id);
    if (!style && b.id != LIST_REFRESH_BUTTON) return 0;
    PlanButton(&b, style, itemState, rc, look);
    return 1;
  }
  return 0;
}

// Called for both the main window's and the tab control's draw requests. For a tab the item id is
// the tab's index.
void OnDrawItem(DRAWITEMSTRUCT* item) {
  if (!item) return;
  ItemLook look;
  if (!PlanItemLook(item->hwndItem, item->itemID, item->itemState, item->rcItem, &look)) return;
  PaintLook(item->hDC, item->rcItem, look);
}

// Only buttons of the selected page are followed, since those of other pages are hidden but still
// have rectangles under the cursor. The case numbers are tab positions. Page 0 has no list of its
// own because its browser buttons are in ALWAYS.
void TrackButtonHover(POINT p) {
  static const u32 ALWAYS[] = {1153, 1170, 1178, 1179, 1180, 1181, 1182};
  static const u32 SERVERS[] = {1173, 1172, 1175, 1176};
  static const u32 DOWNLOADS[] = {1167, 1169};
  static const u32 UPLOADS[] = {1168};
  static const u32 SETTINGS[] = {1166, 1158, 1159, 1154, 1155, 1156, 1157};
  TrackAll(ALWAYS, p);
  if (!tabControl) return;
  int selected = static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0));
  switch (selected) {
    case 1: TrackAll(SERVERS, p); return;
    case 2: TrackAll(SETTINGS, p); return;
    case 3: TrackAll(DOWNLOADS, p); return;
    case 4: TrackAll(UPLOADS, p); return;
    default: break;
  }
  if (selected < static_cast<int>(FIXED_PAGES)) return;
  u32 slot = GetCurrentFilledSlot();
  if (slot >= RESULT_SLOT_COUNT) return;
  // A search slot has just its filter button to follow; a browse slot has the filter and refresh
  // buttons, and the splitter between its tree and list.
  if (resultSlots[slot].mode == RS_SEARCH) {
    Track(1162, p);
    return;
  }
  Track(1174, p);
  Track(LIST_REFRESH_BUTTON, p);
  ShowSplitterCursorOver(p);
}
