// What the list menus and double clicks do with the selected rows: remove, stop and
// resend downloads, remove and stop uploads, remove and add friends, and browse the
// user behind a row.
#include "client/ui/ui_handlers.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/download_side.h"
#include "client/engine/helpers.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/controls.h"
#include "client/ui/list_rows.h"
#include "client/ui/main_window.h"
#include "client/ui/result_tabs.h"
#include "client/ui/ui_handlers.h"

namespace {

// Applies menu commands and double clicks to the records behind the selected list rows. Each row's
// item data is an index into a table, and the lookup helpers turn it into a record or null before
// it is used. Commands for several rows go through WalkSelected, which keeps its place while rows
// disappear; browsing takes just the first selected row. Stopping a transfer that a connection
// carries only leaves a request in the record, while other downloads change state at once. Adding
// friends first collects the ids and then hands them to AddFriends.
const int HIDE_WHILE_REMOVING = 30;

// Visits the selected rows from the top, at most `limit` of them. `visit` gets the
// row and its item data and returns true when it deleted the row.
template <typename Visit>
void WalkSelected(HWND list, u32 limit, Visit visit) {
  // Starting at -1 makes the first search include row 0.
  int row = -1;
  for (u32 visits = 0; visits < limit; ++visits) {
    row = ListNextSelected(list, row);
    if (row < 0) return;
    // Deleting a row moves the later ones up, so the search steps back by one. With rows 2 and 3
    // selected, deleting 2 turns 3 into 2; `row` becomes 1 and the next search finds it.
    if (visit(row, ListItemData(list, row))) --row;
  }
}

int SelectedTab() { return static_cast<int>(SendMessageA(tabControl, TCM_GETCURSEL, 0, 0)); }

// Null for a missing table, an index out of range or a free record, so callers need a single test.
// The index is unsigned, so -1 fails the range test too.
DownloadRecord* Download(u32 index) {
  return records.downloads && index < MAX_DOWNLOADS && records.downloads[index].state != DS_FREE
             ? &records.downloads[index]
             : nullptr;
}
UploadRecord* Upload(u32 index) {
  return records.uploads && index < MAX_UPLOADS && records.uploads[index].state != US_FREE ? &records.uploads[index]
                                                                                          : nullptr;
}

// The outgoing connection that carries download `index`, or PEER_SLOTS.
u32 OutboundCarrying(u32 index) {
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (GetOutboundMode(i) == MODE_DOWNLOAD && GetOutboundIndex(i) == index) return i;
  return PEER_SLOTS;
}

bool CarriedByInbound(u32 index) {
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (GetInboundState(i) == IN_UPLOADING && GetInboundUploadIndex(i) == index) return true;
  return false;
}

void Warn(const char* format, const char* value) { ShowOwnedMessage(mainWindow, "경고", format, value); }

// Adds each id as a friend, in order; the full list ends the adding.
void AddFriends(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // The user's own id is passed over without a message.
    if (session && id == session->ownId) continue;
    int entry = AddFriend(id.c_str());
    // -2 means the list is full, so later ids could not fit either. Other negative results skip
    // just this id.
    if (entry == -2) {
      ShowOwnedMessage(mainWindow, "경고", "%s", "친구리스트에 더이상 추가할 수 없습니다.");
      return;
    }
    if (entry < 0) continue;
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    // Each new row goes to the top, so ids added together appear in reverse order.
    item.iItem = 0;
    item.pszText = const_cast<char*>(id.c_str());
    item.iImage = IsServerListed(id.c_str()) ? 0 : 1;
    // The friend table's index travels with the row; RemoveSelectedFriends and
    // BrowseSelectedFriend find the entry through it.
    item.lParam = entry;
    SendMessageA(friendListView, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// The owner of the search list's row behind `data` in the current slot.
const char* ResultOwner(u32 slot, u32 data) {
  const ResultSlot& s = resultSlots[slot];
  return s.records && data < s.recordCount ? s.records[data].ownerId : nullptr;
}

void BrowseFirstSelected(HWND list, const char* (*idOf)(u32 data)) {
  int row = ListNextSelected(list, -1);
  if (row < 0) return;
  const char* id = idOf(ListItemData(list, row));
  // The temporary copy lives until the call returns, so the id stays readable even if the record
  // changes while the tab opens.
  if (id && id[0]) OpenBrowseTab(std::string(id).c_str());
}

}  // namespace

void RemoveSelectedDownloads() {
  // A long list is hidden so that it does not redraw after each removal.
  bool hide = SendMessageA(downloadListView, LVM_GETITEMCOUNT, 0, 0) >= HIDE_WHILE_REMOVING;
  if (hide) ShowWindow(downloadListView, SW_HIDE);
  WalkSelected(downloadListView, MAX_DOWNLOADS, [](int, u32 index) {
    // A freed record's closing connection may ask for a download folder, and a tick
    // may reach the exit meanwhile: then the walk ends.
    DownloadRecord* d = IsExiting() ? nullptr : Download(index);
    // Active and waiting downloads stay in the list; they have to be stopped first.
    if (!d || d->state == DS_CONNECTING || d->state == DS_TRANSFERRING || d->state == DS_WAITING) return false;
    // Only a result of 1 counts as a deleted row. Stepping back after any other result would find
    // the same row again.
    return RemoveDownloadRecord(index) == 1;
  });
  // The selected tab is read again because it may have changed during the walk; showing the list
  // regardless could put it over another page.
  if (hide && SelectedTab() == 3) ShowWindow(downloadListView, SW_SHOW);
}

void StopSelectedDownloads() {
  WalkSelected(downloadListView, MAX_DOWNLOADS, [](int, u32 index) {
    // The close below starts the uploader's next file, whose folder question lets
    // ticks run on to the exit: then the walk ends.
    DownloadRecord* d = IsExiting() ? nullptr : Download(index);
    if (!d) return false;
    bool active = d->state == DS_CONNECTING || d->state == DS_TRANSFERRING;
    u32 slot = active ? OutboundCarrying(index) : PEER_SLOTS;
    if (slot < PEER_SLOTS && d->state == DS_CONNECTING) {
      // No data has come on this connection, and may never come: it ends now, and
      // its close leaves the record stopped with the stop's text.
      SetDownloadRowStatus(index, "전송중지");
      d->statusTextSet = 1;
      CloseOutboundConnection(slot);
    } else if (slot < PEER_SLOTS) {
      d->stopState = STOP_REQUESTED;
      SetDownloadRowStatus(index, "전송중지");
      d->statusTextSet = 1;
    } else if (active || d->state == DS_WAITING) {
      SetDownloadRowStatus(index, "전송중지");
      SetDownloadState(index, DS_STOPPED);
      d->statusTextSet = 1;
    }
    return false;
  });
}

void ResendSelectedDownloads() {
  if (!EnsureDownloadFolder()) return;
  // Files left waiting for an uploader that is free again go first.
  StartStrandedDownloads();
  if (IsExiting()) return;
  // Each box below lets ticks run, and one may reach the exit: then the walk ends.
  bool ended = false;
  WalkSelected(downloadListView, MAX_DOWNLOADS, [&](int, u32 index) {
    DownloadRecord* d = Download(index);
    if (ended || !d || (d->state != DS_NO_SLOT && d->state != DS_STOPPED)) return false;
    // One connection to an uploader at a time: also while another of its files is
    // still on a connection that has not closed yet.
    if (IsUploaderBusy(index) || IsDownloadingFromPeer(d->uploaderId)) {
      SetDownloadState(index, DS_WAITING);
      SetDownloadRowStatus(index, "대기중");
      d->statusTextSet = 0;
      return false;
    }
    std::string folder = settings.downloadFolder;
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    if (d->subfolder[0]) {
      folder += d->subfolder;
      if (!DirectoryExists(folder.c_str())) {
        Warn("'%s'\r\n\r\n폴더가 존재하지 않습니다.", folder.c_str());
        ended = true;
        return false;
      }
      folder += '\\';
    }
    if (FileExists((folder + d->fileName).c_str())) {
      Warn("'%s'파일이\r\n\r\n다운로드 폴더에 있습니다.", d->fileName);
      ended = IsExiting();
      return false;
    }
    if (OpenDownloadConnection(d->uploaderIp, d->uploaderPort, static_cast<u16>(index))) {
      SetDownloadRowStatus(index, "연결중");
      SetDownloadState(index, DS_CONNECTING);
      d->statusTextSet = 0;
    } else {
      SetDownloadRowStatus(index, "다운로드수초과");
      SetDownloadState(index, DS_NO_SLOT);
      d->statusTextSet = 1;
    }
    return false;
  });
}

void RemoveSelectedUploads() {
  bool hide = SendMessageA(uploadListView, LVM_GETITEMCOUNT, 0, 0) >= HIDE_WHILE_REMOVING;
  if (hide) ShowWindow(uploadListView, SW_HIDE);
  WalkSelected(uploadListView, MAX_UPLOADS, [](int, u32 index) {
    UploadRecord* u = Upload(index);
    // Uploads that are connecting or transferring are kept, as their connection still needs the
    // record.
    if (!u || u->state == US_CONNECTING || u->state == US_TRANSFERRING) return false;
    RemoveUploadRecord(index);
    return true;
  });
  // As with the downloads, the list reappears only if its own tab, 4, is selected.
  if (hide && SelectedTab() == 4) ShowWindow(uploadListView, SW_SHOW);
}

void StopSelectedUploads() {
  WalkSelected(uploadListView, MAX_UPLOADS, [](int, u32 index) {
    UploadRecord* u = Upload(index);
    // Only the request is recorded; state and row text stay as they are. An upload that no inbound
    // connection carries is left alone.
    if (u && (u->state == US_CONNECTING || u->state == US_TRANSFERRING) && CarriedByInbound(index))
      u->stopState = STOP_REQUESTED;
    return false;
  });
}

void RemoveSelectedFriends() {
  WalkSelected(friendListView, MAX_FRIENDS, [](int row, u32 entry) {
    SendMessageA(friendListView, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    if (friendList && entry < MAX_FRIENDS) friendList[entry][0] = 0;
    NoteUserListsChanged();
    return true;
  });
}

// Does not use BrowseFirstSelected, whose plain function pointer could not carry the slot that
// ResultOwner needs.
void BrowseResultOwner() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  int row = ListNextSelected(resultLists[slot], -1);
  if (row < 0) return;
  const char* id = ResultOwner(slot, ListItemData(resultLists[slot], row));
  if (id && id[0]) OpenBrowseTab(std::string(id).c_str());
}

void BrowseDownloadPeer() {
  BrowseFirstSelected(downloadListView, [](u32 data) -> const char* {
    const DownloadRecord* d = Download(data);
    return d ? d->uploaderId : nullptr;
  });
}

void BrowseUploadPeer() {
  BrowseFirstSelected(uploadListView, [](u32 data) -> const char* {
    const UploadRecord* u = Upload(data);
    return u ? u->downloaderId : nullptr;
  });
}

void BrowseSelectedServer() {
  BrowseFirstSelected(serverListView, [](u32 data) -> const char* {
    // The row count is checked at the moment of use, because a list row may hold an index beyond
    // the present table.
    return serverList.rows && data < serverList.rowCount ? serverList.rows[data].ownerId : nullptr;
  });
}

void BrowseSelectedFriend() {
  BrowseFirstSelected(friendListView, [](u32 data) -> const char* {
    return friendList && data < MAX_FRIENDS && friendList[data][0] ? friendList[data] : nullptr;
  });
}

void AddResultOwnersAsFriends() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  // The ids are copied before anything is added, so AddFriends can show its box without depending
  // on the result records.
  std::vector<std::string> ids;
  WalkSelected(resultLists[slot], SEARCH_RESULTS, [&](int, u32 data) {
    if (const char* id = ResultOwner(slot, data)) ids.push_back(id);
    return false;
  });
  AddFriends(ids);
}

void AddDownloadPeersAsFriends() {
  std::vector<std::string> ids;
  WalkSelected(downloadListView, MAX_DOWNLOADS, [&](int, u32 data) {
    if (const DownloadRecord* d = Download(data)) ids.push_back(d->uploaderId);
    return false;
  });
  AddFriends(ids);
}

void AddUploadPeersAsFriends() {
  std::vector<std::string> ids;
  WalkSelected(uploadListView, MAX_UPLOADS, [&](int, u32 data) {
    if (const UploadRecord* u = Upload(data)) ids.push_back(u->downloaderId);
    return false;
  });
  AddFriends(ids);
}

void AddBrowsedServerAsFriend() {
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX) return;
  // The owner comes from the slot itself, so no row has to be selected.
  AddFriends({resultSlots[slot].ownerId});
}

void AddSelectedServerAsFriend() {
  // Takes the first selected row only, unlike the other lists' commands, which add every selected
  // peer.
  int row = ListNextSelected(serverListView, -1);
  if (row < 0) return;
  u32 data = ListItemData(serverListView, row);
  if (serverList.rows && data < serverList.rowCount) AddFriends({serverList.rows[data].ownerId});
}
