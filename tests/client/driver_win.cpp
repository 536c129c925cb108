// A control door into a running client, for the tests that run two clients against
// each other: linked into a copy of the client beside its own entry, it listens on
// 127.0.0.1 at the port named by PINDO_DRIVER_PORT and carries out one command per
// line on the user-interface thread, the way the client's own commands run:
//   state                      the engine's state as one JSON line
//   share PATH                 share folder 1 := PATH
//   downloads PATH             download folder := PATH
//   serve                      the personal server's start, as the start button does
//   search WORD                the word typed into the search edit and entered
//   browse ID                  a browse tab of ID
//   download SLOT INDEX [PORT] queues that result record (a partial file is resumed);
//                              PORT sends the connection through another local port
//   tab N                      selects tab N, as a click on it
//   paint                      every shown window of the client painted now
//   labels [dialog]            "ok", or the texts of shown controls of the main window
//                              (or of the shown dialog) that do not fit
//   looks [dialog]             where the main window (or the shown dialog) has its
//                              caption buttons, the shown balloons with the points
//                              where each draws ink, the count label, the first
//                              download row's bar cell and texts, in screen
//                              coordinates, as one JSON line
//   drop ID                    the drop-down list of the settings page's combobox ID
//                              shown; its rectangle, item count, row height and the
//                              rows of the items it shows
//   undrop ID                  that list closed again
//   tour N                     the help balloon at tour step N, as that step's cause
//                              shows it
//   reactivate                 the main window activated again
//   rows SLOT                  "searching S rows N" (N: rows of the slot's list)
//   folder SLOT NAME           the folder item NAME of the slot's tree selected, as a
//                              click on it; what became invalid painted; "rows N"
//   queue SLOT COUNT           the first COUNT file rows of the slot's browse list
//                              selected and downloaded, as the list menu's command,
//                              whatever tab is in front; what became invalid painted;
//                              "rows N" of the download list
//   update                     what became invalid painted now
//   purge                      the complete downloads removed from the list
//   close SLOT                 the result tab of the slot closed
//   away                       the main window sent to the tray (as its close box
//                              does) and the help balloon hidden: off the screen
// Every answer is one line.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_browse.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/clock.h"
#include "client/engine/tick.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/edit_box.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/controls.h"
#include "client/ui/download_commands.h"
#include "client/ui/list_rows.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/result_tabs.h"
#include "client/ui/settings_page.h"
#include "client/ui/ui_handlers.h"
#include "tests/support/canvas_win.h"
#include "tests/support/label_fit.h"

namespace {

const UINT WM_DRIVER_COMMAND = WM_APP + 77;
HWND driverWindow = nullptr;

std::string Escape(const char* s) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20 || *p >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

std::string Num(u64 v) { return std::to_string(v); }

std::string State() {
  std::string j = "{";
  j += "\"appState\":" + Num(appState);
  j += ",\"loggedIn\":" + Num(engineGlobals.loggedIn);
  j += ",\"ownId\":\"" + Escape(session ? session->ownId : "") + "\"";
  j += ",\"balance\":" + Num(session ? session->balance : 0);
  j += ",\"listenPort\":" + Num(peerNetwork.listenPort);
  j += ",\"notServing\":" + Num(peerNetwork.notServing);
  j += ",\"scanRunning\":" + Num(shareScanRunning);
  j += ",\"shareFiles\":" + Num(shareIndex.fileCount);
  j += ",\"searching\":" + Num(searchState.searching);
  j += ",\"outbound\":" + Num(peerNetwork.outboundCount);
  j += ",\"tab\":" + Num(static_cast<u32>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)));
  j += ",\"tourState\":" + Num(settings.tourState) + ",\"tourStep\":" + Num(tourStep);
  j += ",\"ticks\":" + Num(ticksRun) + ",\"arrivalPasses\":" + Num(arrivalPasses) + ",\"now\":" + Num(NowMs());
  j += ",\"downloads\":[";
  bool first = true;
  for (u32 i = 0; records.downloads && i < MAX_DOWNLOADS; ++i) {
    const DownloadRecord& d = records.downloads[i];
    if (d.state == DS_FREE) continue;
    if (!first) j += ",";
    first = false;
    j += "{\"index\":" + Num(i) + ",\"state\":" + Num(d.state) + ",\"uploader\":\"" + Escape(d.uploaderId) +
         "\",\"name\":\"" + Escape(d.fileName) + "\",\"subfolder\":\"" + Escape(d.subfolder) +
         "\",\"size\":" + Num(d.fileSize) + ",\"received\":" + Num(d.received) + ",\"charged\":" + Num(d.unitsCharged) +
         "}";
  }
  j += "],\"uploads\":[";
  first = true;
  for (u32 i = 0; records.uploads && i < MAX_UPLOADS; ++i) {
    const UploadRecord& u = records.uploads[i];
    if (u.state == US_FREE) continue;
    if (!first) j += ",";
    first = false;
    j += "{\"index\":" + Num(i) + ",\"state\":" + Num(u.state) + ",\"downloader\":\"" + Escape(u.downloaderId) +
         "\",\"name\":\"" + Escape(u.fileName) + "\",\"size\":" + Num(u.fileSize) + ",\"sent\":" + Num(u.sent) +
         ",\"credited\":" + Num(u.unitsCredited) + "}";
  }
  j += "],\"slots\":[";
  first = true;
  for (u32 s = 0; s < RESULT_SLOT_COUNT; ++s) {
    const ResultSlot& r = resultSlots[s];
    if (r.tabNumber == 0xFFFF) continue;
    if (!first) j += ",";
    first = false;
    j += "{\"slot\":" + Num(s) + ",\"tab\":" + Num(FIRST_RESULT_TAB + r.tabNumber) + ",\"mode\":" + Num(r.mode) + ",\"owner\":\"" + Escape(r.ownerId) +
         "\",\"browseState\":" + Num(r.browseState) + ",\"resultRows\":" + Num(ListRowCount(resultLists[s])) +
         ",\"treeItems\":" + Num(static_cast<u32>(SendMessageA(folderTrees[s], TVM_GETCOUNT, 0, 0))) +
         ",\"records\":[";
    for (u32 i = 0; r.records && i < r.recordCount; ++i) {
      const ResultRecord& e = r.records[i];
      if (i) j += ",";
      j += "{\"owner\":\"" + Escape(e.ownerId) + "\",\"name\":\"" + Escape(e.fileName) + "\",\"size\":" +
           Num(e.fileSize) + ",\"folder\":" + Num(e.folderOrPing) + ",\"item\":" + Num(e.itemIndex) +
           ",\"port\":" + Num(e.ownerPort) + "}";
    }
    j += "],\"folders\":[";
    for (u32 i = 0; r.folderRecords && i < r.folderRecordCount; ++i) {
      if (i) j += ",";
      const FolderRecord& f = r.folderRecords[i];
      j += "{\"name\":\"" + Escape(f.name ? f.name : "") + "\",\"parent\":" + Num(f.parent) + "}";
    }
    j += "]}";
  }
  j += "]}";
  return j;
}

// The search as the search edit and Enter start it.
std::string Search(const char* word) {
  if (!engineGlobals.loggedIn) return "error not logged in";
  if (searchState.searching) return "error searching";
  // Typed into the search edit and entered, through the edit's own procedure.
  SetFocus(searchEdit.window);
  searchEdit.SetText(word);
  SendMessageA(searchEdit.window, WM_KEYDOWN, VK_RETURN, 0);
  if (!searchState.searching) return "error not started";
  return "slot " + Num(searchSlot);
}

// The browse as the id combobox and its button start it.
std::string Browse(const char* id) {
  if (!engineGlobals.loggedIn) return "error not logged in";
  OpenBrowseTab(id);
  u32 slot = GetCurrentResultSlot();
  if (slot == 0xFFFF || std::strcmp(resultSlots[slot].ownerId, id) != 0) return "error not opened";
  return "slot " + Num(slot);
}

// Answers the overwrite dialog with "이어받기" when it shows up within a few seconds.
DWORD WINAPI AnswerResume(void*) {
  for (int n = 0; n < 200; ++n, Sleep(25)) {
    HWND dialog = FindWindowA(nullptr, "파일 덮어쓰기");
    if (!dialog || !IsWindowVisible(dialog)) continue;
    SendDlgItemMessageA(dialog, 1012, BM_CLICK, 0, 0);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return 0;
  }
  return 0;
}

std::string Download(u32 slot, u32 index, u16 port) {
  if (slot >= RESULT_SLOT_COUNT || !resultSlots[slot].records || index >= resultSlots[slot].recordCount)
    return "error no such record";
  ResultRecord& r = resultSlots[slot].records[index];
  if (!EnsureDownloadFolder()) return "error no download folder";
  // A partial file is resumed, as the overwrite dialog's "이어받기" answer.
  if (HANDLE answer = CreateThread(nullptr, 0, AnswerResume, nullptr, 0, nullptr)) CloseHandle(answer);
  u16 ownPort = r.ownerPort;
  if (port) r.ownerPort = port;
  downloadsQueued = 0;
  int taken = EnqueueDownload(slot, index, nullptr);
  r.ownerPort = ownPort;
  FinishDownloadCommand();
  int n = FindDownloadRecord(r.fileName, "");
  if (!taken) return "error table full";
  if (n < 0 || !downloadsQueued) return "error not queued";
  return "record " + Num(static_cast<u32>(n));
}

// Paints now what the last command left invalid, as the message loop would next.
void PaintPending() {
  RedrawWindow(mainWindow, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
}

HWND SlotList(u32 slot) { return resultSlots[slot].mode == RS_BROWSE ? browseLists[slot] : resultLists[slot]; }

std::string Rows(u32 slot) {
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].tabNumber == 0xFFFF) return "error no such slot";
  return "searching " + Num(searchState.searching) + " rows " + Num(static_cast<u32>(ListRowCount(SlotList(slot))));
}

HTREEITEM FindTreeItem(HWND tree, HTREEITEM from, const char* name) {
  for (HTREEITEM at = from; at; at = reinterpret_cast<HTREEITEM>(
                                    SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(at)))) {
    char text[261] = {};
    TVITEMA item = {};
    item.mask = TVIF_TEXT;
    item.hItem = at;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    if (!std::strcmp(text, name)) return at;
    HTREEITEM child = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(at)));
    if (HTREEITEM found = FindTreeItem(tree, child, name)) return found;
  }
  return nullptr;
}

std::string SelectFolder(u32 slot, const char* name) {
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].mode != RS_BROWSE) return "error no such slot";
  HWND tree = folderTrees[slot];
  HTREEITEM item = FindTreeItem(tree, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)),
                                name);
  if (!item) return "error no such folder";
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  PaintPending();
  return "rows " + Num(static_cast<u32>(ListRowCount(browseLists[slot])));
}

std::string Queue(u32 slot, u32 count) {
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].mode != RS_BROWSE) return "error no such slot";
  HWND list = browseLists[slot];
  LVITEMA none = {};
  none.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  u32 first = resultSlots[slot].folderRowCount;
  for (u32 row = first; row < first + count && static_cast<int>(row) < ListRowCount(list); ++row) {
    LVITEMA on = {};
    on.stateMask = LVIS_SELECTED;
    on.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&on));
  }
  if (!EnsureDownloadFolder()) return "error no download folder";
  DownloadSelectedOf(slot, SELECT_FILES, nullptr);
  PaintPending();
  return "rows " + Num(static_cast<u32>(ListRowCount(downloadListView)));
}

std::string CloseTab(u32 slot) {
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].tabNumber == 0xFFFF) return "error no such slot";
  SendMessageA(tabControl, TCM_SETCURSEL, FIRST_RESULT_TAB + resultSlots[slot].tabNumber, 0);
  ShowTabPage();
  CloseCurrentResultTab();
  return resultSlots[slot].tabNumber == 0xFFFF ? "ok" : "error not closed";
}

std::string RectJson(const RECT& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

// The caption buttons of a window, found by what the window answers at each point
// of its caption's middle line.
std::string CaptionButtons(HWND window) {
  RECT w = {};
  GetWindowRect(window, &w);
  const int y = w.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  struct Kind {
    LRESULT hit;
    const char* name;
    RECT r;
    bool seen;
  } kinds[] = {{HTCLOSE, "close", {}, false}, {HTMAXBUTTON, "max", {}, false}, {HTMINBUTTON, "min", {}, false}};
  for (int x = w.left; x < w.right; ++x) {
    LRESULT hit = SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    for (Kind& k : kinds) {
      if (k.hit != hit) continue;
      if (!k.seen) k.r = {x, y, x + 1, y + 1};
      k.seen = true;
      k.r.right = x + 1;
    }
  }
  std::string j = "{";
  for (Kind& k : kinds) {
    if (!k.seen) continue;
    // Up and down from the middle line while the answer stays the same.
    int x = (k.r.left + k.r.right) / 2;
    while (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, k.r.top - 1)) == k.hit) --k.r.top;
    while (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, k.r.bottom)) == k.hit) ++k.r.bottom;
    if (j.size() > 1) j += ",";
    j += "\"" + std::string(k.name) + "\":" + RectJson(k.r);
  }
  return j + "}";
}

BOOL CALLBACK FindShownDialog(HWND w, LPARAM found) {
  char cls[16] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (!std::strcmp(cls, "#32770") && IsWindowVisible(w) && (GetWindowLongA(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK PaintShown(HWND w, LPARAM) {
  if (IsWindowVisible(w))
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return TRUE;
}

BOOL CALLBACK AddShownBalloon(HWND w, LPARAM out) {
  char cls[32] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (!std::strcmp(cls, "tooltips_class32") && IsWindowVisible(w)) {
    RECT r = {};
    GetWindowRect(w, &r);
    std::string& j = *reinterpret_cast<std::string*>(out);
    j += (j.empty() ? "" : ",") + RectJson(r);
  }
  return TRUE;
}

// The screen points where a balloon, printed by itself, draws dark ink (its text
// and outline), at most a few hundred of them spread over it.
std::string BalloonInk(HWND balloon) {
  RECT r = {};
  GetWindowRect(balloon, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return "[]";
  Canvas canvas(width, height);
  std::string j = "[";
  if (canvas.ok()) {
    PrintWindow(balloon, canvas.dc(), 0);
    std::vector<POINT> ink;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (canvas.Lightness(x, y) < 3 * 64) ink.push_back({r.left + x, r.top + y});
    size_t step = ink.size() / 300 + 1;
    for (size_t i = 0; i < ink.size(); i += step)
      j += (j.size() > 1 ? ",[" : "[") + std::to_string(ink[i].x) + "," + std::to_string(ink[i].y) + "]";
  }
  return j + "]";
}

// The main window activated again, as a user switching back to it.
void Reactivate() {
  SetForegroundWindow(mainWindow);
  DWORD end = GetTickCount() + 300;
  MSG msg;
  while (GetTickCount() < end) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
}

std::string Looks(const std::string& which) {
  HWND window = mainWindow;
  if (which == "dialog") {
    window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShownDialog, reinterpret_cast<LPARAM>(&window));
    if (!window) return "error no dialog";
  }
  RECT w = {};
  GetWindowRect(window, &w);
  std::string balloons;
  EnumThreadWindows(GetCurrentThreadId(), AddShownBalloon, reinterpret_cast<LPARAM>(&balloons));
  std::string j = "{\"window\":" + RectJson(w) + ",\"buttons\":" + CaptionButtons(window) + ",\"balloons\":[" +
                  balloons + "]";
  std::string ink;
  for (HWND b : {helpBalloon, serverInfoBalloon, creditBalloon})
    if (b && IsWindowVisible(b)) ink += (ink.empty() ? "" : ",") + BalloonInk(b);
  j += ",\"balloonInk\":[" + ink + "]";
  // The tab control on the screen, and each tab's rectangle.
  RECT page = {};
  GetWindowRect(tabControl, &page);
  j += ",\"page\":" + RectJson(page) + ",\"tabs\":[";
  int tabs = static_cast<int>(SendMessageA(tabControl, TCM_GETITEMCOUNT, 0, 0));
  for (int t = 0; t < tabs; ++t) {
    RECT tab = {};
    SendMessageA(tabControl, TCM_GETITEMRECT, static_cast<WPARAM>(t), reinterpret_cast<LPARAM>(&tab));
    MapWindowPoints(tabControl, nullptr, reinterpret_cast<POINT*>(&tab), 2);
    j += std::string(t ? "," : "") + RectJson(tab);
  }
  j += "]";
  // The count label beside the icon of a result tab, with its text.
  if (countLabel && IsWindowVisible(countLabel)) {
    RECT c = {};
    GetWindowRect(countLabel, &c);
    char text[64] = "";
    GetWindowTextA(countLabel, text, sizeof text);
    j += ",\"count\":" + RectJson(c) + ",\"countText\":\"" + Escape(text) + "\"";
  }
  // The bar cell of the download list's first row, and the percentage it shows.
  if (downloadListView && ListRowCount(downloadListView) > 0) {
    RECT cell = {};
    cell.top = 5;
    cell.left = LVIR_LABEL;
    SendMessageA(downloadListView, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    MapWindowPoints(downloadListView, nullptr, reinterpret_cast<POINT*>(&cell), 2);
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    SendMessageA(downloadListView, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    u32 percent = 0;
    if (records.downloads && item.lParam >= 0 && item.lParam < static_cast<LPARAM>(MAX_DOWNLOADS)) {
      const DownloadRecord& d = records.downloads[item.lParam];
      percent = d.fileSize ? static_cast<u32>(d.received * 100 / d.fileSize) : 0;
    }
    j += ",\"bar\":" + RectJson(cell) + ",\"percent\":" + Num(percent);
    // The texts of the first two rows, as the list holds them.
    j += ",\"rows\":[";
    for (int row = 0; row < 2 && row < static_cast<int>(ListRowCount(downloadListView)); ++row) {
      LVITEMA rowItem = {};
      rowItem.mask = LVIF_PARAM;
      rowItem.iItem = row;
      SendMessageA(downloadListView, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&rowItem));
      j += std::string(row ? "," : "") + "{\"record\":" + Num(static_cast<u32>(rowItem.lParam)) + ",\"cells\":[";
      for (int column = 0; column < 9; ++column) {
        char text[256] = "";
        LVITEMA cellItem = {};
        cellItem.iSubItem = column;
        cellItem.pszText = text;
        cellItem.cchTextMax = sizeof text;
        SendMessageA(downloadListView, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cellItem));
        j += std::string(column ? "," : "") + "\"" + Escape(text) + "\"";
      }
      j += "]}";
    }
    j += "]";
  }
  return j + "}";
}

std::string Carry(const std::string& line) {
  std::string verb = line.substr(0, line.find(' '));
  std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
  if (verb == "state") return State();
  if (verb == "share") {
    CopyText(settings.shareFolder1, rest.c_str());
    SaveSettings();
    return "ok";
  }
  if (verb == "downloads") {
    CopyText(settings.downloadFolder, rest.c_str());
    SaveSettings();
    return "ok";
  }
  if (verb == "serve") {
    StartServerMode();
    return "ok";
  }
  if (verb == "search") return Search(rest.c_str());
  if (verb == "browse") return Browse(rest.c_str());
  if (verb == "tab") {
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(std::atoi(rest.c_str())), 0);
    ShowTabPage();
    UpdateWindow(mainWindow);
    return "ok";
  }
  if (verb == "paint") {
    EnumThreadWindows(GetCurrentThreadId(), PaintShown, 0);
    GdiFlush();
    return "ok";
  }
  if (verb == "labels") {
    HWND top = mainWindow;
    if (rest == "dialog") {
      top = nullptr;
      EnumThreadWindows(GetCurrentThreadId(), FindShownDialog, reinterpret_cast<LPARAM>(&top));
      if (!top) return "error no dialog";
    }
    std::string out;
    for (const std::string& problem : FindLabelsThatDoNotFit(top)) out += (out.empty() ? "" : " | ") + problem;
    return out.empty() ? "ok" : "misfit " + out;
  }
  if (verb == "drop") {
    HWND combo = GetDlgItem(tabControl, std::atoi(rest.c_str()));
    if (!combo || !IsWindowVisible(combo)) return "error no such combobox";
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    UpdateWindow(combo);
    COMBOBOXINFO info = {};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(combo, &info) || !info.hwndList) return "error no list";
    RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT list = {};
    GetClientRect(info.hwndList, &list);
    MapWindowPoints(info.hwndList, nullptr, reinterpret_cast<POINT*>(&list), 2);
    // The rows of the items that the list shows.
    std::string items;
    int count = static_cast<int>(SendMessageA(info.hwndList, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      RECT item = {};
      if (SendMessageA(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) == LB_ERR)
        continue;
      MapWindowPoints(info.hwndList, nullptr, reinterpret_cast<POINT*>(&item), 2);
      if (item.top < list.top || item.bottom > list.bottom) continue;
      items += (items.empty() ? "" : ",") + RectJson(item);
    }
    return "{\"list\":" + RectJson(list) + ",\"count\":" + Num(static_cast<u32>(count)) + ",\"itemHeight\":" +
           Num(static_cast<u32>(SendMessageA(info.hwndList, LB_GETITEMHEIGHT, 0, 0))) + ",\"items\":[" + items + "]}";
  }
  if (verb == "undrop") {
    HWND combo = GetDlgItem(tabControl, std::atoi(rest.c_str()));
    if (combo) SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
    return "ok";
  }
  if (verb == "tour") {
    ShowHelpBalloon(static_cast<u32>(std::atoi(rest.c_str())));
    return "ok";
  }
  if (verb == "looks") return Looks(rest);
  if (verb == "away") {
    SendMessageA(mainWindow, WM_CLOSE, 0, 0);
    HideHelpBalloon();
    return "ok";
  }
  if (verb == "reactivate") {
    Reactivate();
    return "ok";
  }
  if (verb == "rows") return Rows(static_cast<u32>(std::atoi(rest.c_str())));
  if (verb == "folder") {
    size_t space = rest.find(' ');
    if (space == std::string::npos) return "error usage";
    return SelectFolder(static_cast<u32>(std::atoi(rest.c_str())), rest.c_str() + space + 1);
  }
  if (verb == "queue") {
    unsigned slot = 0, count = 0;
    if (std::sscanf(rest.c_str(), "%u %u", &slot, &count) < 2) return "error usage";
    return Queue(slot, count);
  }
  if (verb == "update") {
    PaintPending();
    return "ok";
  }
  if (verb == "purge") {
    PurgeCompletedDownloads();
    return "ok";
  }
  if (verb == "close") return CloseTab(static_cast<u32>(std::atoi(rest.c_str())));
  if (verb == "download") {
    unsigned slot = 0, index = 0, port = 0;
    if (std::sscanf(rest.c_str(), "%u %u %u", &slot, &index, &port) < 2) return "error usage";
    return Download(slot, index, static_cast<u16>(port));
  }
  return "error unknown command";
}

LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DRIVER_COMMAND) {
    auto* line = reinterpret_cast<std::string*>(lParam);
    *line = Carry(*line);
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void Serve(SOCKET client) {
  std::string pending;
  char buffer[1024];
  for (;;) {
    int n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      SendMessageA(driverWindow, WM_DRIVER_COMMAND, 0, reinterpret_cast<LPARAM>(&line));
      line += "\n";
      send(client, line.data(), static_cast<int>(line.size()), 0);
    }
  }
  closesocket(client);
}

DWORD WINAPI ListenThread(void* portValue) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u16>(reinterpret_cast<UINT_PTR>(portValue)));
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0)
    return 1;
  for (;;) {
    SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return 1;
    Serve(client);
  }
}

// Made before the client's entry runs, on its user-interface thread.
struct DriverStart {
  DriverStart() {
    const char* port = std::getenv("PINDO_DRIVER_PORT");
    if (!port || !*port) return;
    WNDCLASSA c = {};
    c.lpfnWndProc = DriverProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "PindoTestDriver";
    RegisterClassA(&c);
    driverWindow = CreateWindowA("PindoTestDriver", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    if (driverWindow)
      CreateThread(nullptr, 0, ListenThread, reinterpret_cast<void*>(static_cast<UINT_PTR>(std::atoi(port))), 0,
                   nullptr);
  }
} driverStart;

}  // namespace
