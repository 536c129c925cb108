// Queueing downloads from a search or browse tab: one file with every check against
// the disk and the download list, whole folders flat or with their tree, and the
// ending every download command shares.
#include "client/ui/download_commands.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/download_side.h"
#include "client/engine/helpers.h"
#include "client/engine/message_box.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "client/ui/controls.h"
#include "client/ui/list_rows.h"
#include "client/ui/dialogs.h"
#include "client/ui/main_window.h"
#include "client/ui/pages.h"
#include "client/ui/list_views.h"
#include "client/ui/list_fill.h"
#include "client/ui/result_tabs.h"
#include "client/ui/server_control.h"
#include "client/ui/transfer_rows.h"
#include "client/ui/ui_handlers.h"

// Turns the selection of a search or browse tab, or the folder of the tree menu, into download
// records, list rows and connections. Each command finds the current slot, refuses the user's own
// server, makes sure of a download folder and clears downloadsQueued before it queues. Files reach
// EnqueueDownload directly or through one of the two folder walks, which stop when it returns 0.
// FinishDownloadCommand then shows the download page if something was queued. Boxes and dialogs
// let the program's exit begin meanwhile, so IsExiting is tested again after them.
u32 downloadsQueued = 0;

namespace {

// Includes the terminating null: a path of 259 characters passes, one of 260 is skipped.
const size_t PATH_ROOM_BYTES = 260;
// Put before the name of a file still being received, so the partial and the finished file can be
// told apart in one folder.
const char PARTIAL_PREFIX[] = "[Pindo-Share]-";

void Warn(const char* format, const char* value) { ShowOwnedMessage(mainWindow, "경고", format, value); }
int Ask(const char* format, const char* value) { return AskYesNo(mainWindow, "경고", format, value) == ANSWER_YES; }

// The connection and state a command started under. Ticks run on in its boxes and
// pickers: the central server may send the client back to the login dialog, or a
// redirect may log it in anew, and then the command is over.
struct CommandLogin {
  bool active;
  u32 serial;
  u32 state;
};
CommandLogin commandLogin = {false, 0, 0};

// Taken by each command at its start; a command called by another keeps the outer one.
class CommandScope {
 public:
  CommandScope() : outer_(commandLogin.active) {
    if (!outer_) commandLogin = {true, centralLink.connectionSerial, appState};
  }
  ~CommandScope() {
    if (!outer_) commandLogin.active = false;
  }

 private:
  bool outer_;
};

// After a box or a dialog, in which ticks run on and may reach the exit or another
// login: 1 to go on with the next file, 0 to end the whole command.
int GoOn() {
  if (IsExiting()) return 0;
  if (commandLogin.active && (centralLink.connectionSerial != commandLogin.serial || appState != commandLogin.state))
    return 0;
  return 1;
}

// The download folder with its one separating backslash, then the subfolder.
std::string FolderOf(const char* subfolder) {
  // The empty test comes first because back() needs at least one character. A folder "C:\Down"
  // with subfolder "a" gives "C:\Down\a\", while "C:\" keeps its single backslash.
  std::string path = settings.downloadFolder;
  if (path.empty() || path.back() != '\\') path += '\\';
  if (subfolder && subfolder[0]) path += std::string(subfolder) + "\\";
  return path;
}

int InsertRow(u32 index) {
  const DownloadRecord& d = records.downloads[index];
  int position = GroupedDownloadRowPosition(d.uploaderId);
  int row = ListInsertRow(downloadListView, position, d.uploaderId, 1, index);
  if (row < 0) return -1;
  char shown[sizeof d.fileName];
  CopyText(shown, d.fileName);
  MaskForbiddenWords(shown);
  MaskBlockedWords(shown);
  ListSetCell(downloadListView, row, 1, shown);
  char size[32];
  FormatThousands(size, d.fileSize);
  ListSetCell(downloadListView, row, 2, size);
  char received[32];
  FormatThousands(received, d.received);
  ListSetCell(downloadListView, row, 3, received);
  ListSetCell(downloadListView, row, 4, "0.00k");
  ListSetCell(downloadListView, row, 5, "0%");
  ListSetCell(downloadListView, row, 6, "0:00'00");
  return row;
}

// The size of a file, 0 when it cannot be read.
u64 FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return static_cast<u64>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// The download folder a command needs; then files left waiting for an uploader that
// is free again start, ahead of what the command queues. 0: the command ends.
int FolderForCommand() {
  if (!EnsureDownloadFolder() || !GoOn()) return 0;
  StartStrandedDownloads();
  return GoOn();
}

bool DeletePartial(const std::string& partial) {
  if (DeleteFileA(partial.c_str())) return true;
  Warn("'%s'파일을 지우는데 실패 했습니다.", partial.c_str());
  return false;
}

}  // namespace

int EnqueueDownload(u32 slot, u32 index, const char* subfolder) {
  if (!GoOn()) return 0;
  if (slot >= RESULT_SLOT_COUNT || !resultSlots[slot].records || index >= resultSlots[slot].recordCount) return 1;
  ResultRecord& r = resultSlots[slot].records[index];
  const char* name = r.fileName;
  if (!IsPlainName(name)) return 1;
  const char* sub = subfolder ? subfolder : "";
  if (std::strlen(sub) >= sizeof records.downloads[0].subfolder) return 1;
  std::string folder = FolderOf(sub);
  std::string finalPath = folder + name;
  std::string partial = folder + PARTIAL_PREFIX + name;
  // Paths that would not fit the platform's room are skipped.
  if (partial.size() >= PATH_ROOM_BYTES) return 1;
  r.mark = MARK_QUEUED;

  int old = FindDownloadRecord(name, sub);
  if (old >= 0) {
    const DownloadRecord& d = records.downloads[old];
    if (d.state == DS_STOPPED || d.state == DS_NO_SLOT) {
      if (d.fileSize == r.fileSize || FileExists(finalPath.c_str()) || !FileExists(partial.c_str())) {
        RemoveDownloadRecord(static_cast<u32>(old));
      } else if (Ask("'%s'파일과 같은 이름의\r\n\r\n크기가 다른 파일이 다운로드 중에 있습니다. 지우고 다시 받으시겠습니까?",
                     name)) {
        if (!GoOn()) return 0;
        if (!DeletePartial(partial)) return GoOn();
        RemoveDownloadRecord(static_cast<u32>(old));
      } else {
        if (GoOn()) Warn("'%s'파일이\r\n\r\n이미 다운로드 중입니다.", name);
        return GoOn();
      }
    } else if (d.state != DS_COMPLETE) {
      Warn("'%s'파일이\r\n\r\n이미 다운로드 중입니다.", name);
      return GoOn();
    }
  }
  if (FileExists(finalPath.c_str())) {
    Warn("'%s'\r\n\r\n파일이 다운로드 폴더에 있습니다.", name);
    return GoOn();
  }
  if (IsFileShared(name, r.fileSize) &&
      !Ask("'%s'\r\n\r\n파일이 공유 폴더에 있는 파일입니다.\r\n\r\n다운 받으시겠습니까?", name))
    return GoOn();
  if (!GoOn()) return 0;
  if (FileExists(partial.c_str()) && FileSizeOf(partial) > r.fileSize) {
    // Longer than the file, it cannot be the file's beginning: never resumed, only
    // deleted for a new download, as a file of another size is.
    if (!Ask("'%s'파일과 같은 이름의\r\n\r\n크기가 다른 파일이 다운로드 중에 있습니다. 지우고 다시 받으시겠습니까?", name))
      return GoOn();
    if (!GoOn()) return 0;
    if (!DeletePartial(partial)) return GoOn();
  } else if (FileExists(partial.c_str())) {
    std::snprintf(overwriteQuestion, sizeof overwriteQuestion, "'%s'이름의 받던 파일이 존재 합니다.", name);
    int choice = RunOverwriteDialog();
    if (!GoOn()) return 0;
    if (choice == 0) return 1;
    if (choice == 1 && !DeletePartial(partial)) return GoOn();
  }

  int n = AddDownloadRecord(slot, index, sub);
  if (n < 0) {
    PurgeOneCompletedDownload();
    if (!GoOn()) return 0;  // the freed record's closing connection may ask for a folder
    n = AddDownloadRecord(slot, index, sub);
  }
  if (n < 0) {
    ShowOwnedMessage(mainWindow, "경고", "%s",
                     "다운로드 상태인 파일이 너무 많습니다.\r\n\r\n다운로드 리스트를 정리한후 다운로드를 받으세요");
    return 0;
  }
  u32 record = static_cast<u32>(n);
  DownloadRecord& d = records.downloads[record];
  // The count follows the partial file kept for the resume from the start, also
  // while the record waits or when it is stopped before its connection is made.
  u64 kept = FileSizeOf(partial);
  if (kept <= d.fileSize) d.received = kept;
  int row = InsertRow(record);
  u16 state;
  const char* text;
  if (IsUploaderBusy(record) || IsDownloadingFromPeer(d.uploaderId)) {
    state = DS_WAITING;
    text = "대기중";
  } else if (OpenDownloadConnection(d.uploaderIp, d.uploaderPort, static_cast<u16>(record))) {
    state = DS_CONNECTING;
    text = "연결중";
  } else {
    state = DS_NO_SLOT;
    text = "다운로드수초과";
  }
  SetDownloadState(record, state);
  if (row >= 0) {
    ListSetCell(downloadListView, row, 7, text);
    ListSetCell(downloadListView, row, 8, sub);
  }
  downloadsQueued = 1;
  return 1;
}

// Depth first, each folder's own files before its sub-folders, in table order; a
// stack of its own, as a browsed tree can be thousands of levels deep.
int EnqueueFolderFlat(u32 slot, u32 folder) {
  if (!GoOn()) return 0;
  const ResultSlot& s = resultSlots[slot];
  std::vector<u32> pending{folder};
  while (!pending.empty()) {
    u32 at = pending.back();
    pending.pop_back();
    for (u32 i = 0; s.records && i < s.recordCount; ++i)
      if (s.records[i].folderOrPing == at && !EnqueueDownload(slot, i, nullptr)) return 0;
    size_t mark = pending.size();
    for (u32 f = 0; s.folderRecords && f < s.folderRecordCount; ++f)
      if (s.folderRecords[f].parent == at && f != at) pending.push_back(f);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  }
  return 1;
}

int EnqueueFolderTree(u32 slot, u32 folder, const char* relative) {
  if (!GoOn()) return 0;
  const ResultSlot& s = resultSlots[slot];
  std::string directory = FolderOf(nullptr) + relative;
  if (std::strlen(relative) >= sizeof records.downloads[0].subfolder || directory.size() >= PATH_ROOM_BYTES) return 1;
  if (!DirectoryExists(directory.c_str()) && !CreateDirectoryA(directory.c_str(), nullptr)) {
    Warn("'%s'\r\n\r\n폴더를 만드는데 실패했습니다.", directory.c_str());
    return 0;
  }
  for (u32 i = 0; s.records && i < s.recordCount; ++i)
    if (s.records[i].folderOrPing == folder && !EnqueueDownload(slot, i, relative)) return 0;
  for (u32 f = 0; s.folderRecords && f < s.folderRecordCount; ++f) {
    const FolderRecord& child = s.folderRecords[f];
    if (child.parent != folder || f == folder) continue;
    // Names from the owner's table: only plain names, so nothing lands outside.
    if (!child.name || !IsPlainName(child.name)) continue;
    std::string next = std::string(relative) + "\\" + child.name;
    if (!EnqueueFolderTree(slot, f, next.c_str())) return 0;
  }
  return 1;
}

void FinishDownloadCommand() {
  // Once the program is ending its tables are gone: nothing is shown or sent. Under
  // another login the files were not queued for it: nothing goes to its server.
  if (!downloadsQueued || !GoOn()) return;
  SendMessageA(tabControl, TCM_SETCURSEL, 3, 0);
  ShowTabPage();
  if (u8* p = AppendCentralPacket(PACKET_HEADER_SIZE)) {
    FillHeaderOnlyPacket(p, PK_DOWNLOADS_QUEUED);
    FlushCentralSend();
  }
}

namespace {

// Splits the row values of a browse list: below it they are record indexes, from it on folder
// indexes. 0x10000003 is folder 3.
const u32 FOLDER_ROW_TAG = 0x10000000;

// The selected rows of a list, in list order.
std::vector<u32> SelectedItemData(HWND list) {
  // The values are collected before anything is queued, so a selection that changes while a box is
  // open does not disturb the loop.
  std::vector<u32> out;
  for (int row = ListNextSelected(list, -1); row >= 0; row = ListNextSelected(list, row))
    out.push_back(ListItemData(list, row));
  return out;
}

bool IsOwnServer(u32 slot) {
  const ResultSlot& s = resultSlots[slot];
  // Shows its message itself when it returns true, so callers just leave. A search tab, or a time
  // without a session, counts as not own.
  if (s.mode != RS_BROWSE || !session || std::strcmp(s.ownerId, session->ownId) != 0) return false;
  ShowOwnedMessage(mainWindow, "경고", "%s", "자신의 서버에서는 다운로드가 안됩니다.");
  return true;
}

// Among the children of the tree's selected item, the one of this folder is selected.
void OpenFolderInTree(u32 slot, u32 folder) {
  // Looks only at direct children of the selected item, comparing the folder index kept in each
  // item's lParam. With nothing selected or no match the tree stays as it is.
  HWND tree = folderTrees[slot];
  HTREEITEM parent = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!parent) return;
  HTREEITEM child = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
  for (; child; child = reinterpret_cast<HTREEITEM>(
                    SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    TVITEMA item = {};
    item.mask = TVIF_PARAM;
    item.hItem = child;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    if (static_cast<u32>(item.lParam) == folder) {
      SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
      return;
    }
  }
}

template <typename Walk>
void DownloadSelectedFolders(Walk walk) {
  CommandScope scope;
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX || resultSlots[slot].mode != RS_BROWSE) return;
  if (IsOwnServer(slot) || !FolderForCommand()) return;
  downloadsQueued = 0;
  const ResultSlot& s = resultSlots[slot];
  ListDrawingHold hold(downloadListView, 0);
  for (u32 data : SelectedItemData(browseLists[slot])) {
    if (!GoOn()) return;
    if (data < FOLDER_ROW_TAG) continue;
    u32 folder = data - FOLDER_ROW_TAG;
    if (folder < s.folderRecordCount) walk(slot, folder);
  }
  FinishDownloadCommand();
}

}  // namespace

void DownloadSelected(int mode, const char* subfolder) { DownloadSelectedOf(GetCurrentFilledSlot(), mode, subfolder); }

void DownloadSelectedOf(u32 slot, int mode, const char* subfolder) {
  if (slot >= RESULT_SLOT_COUNT || !resultSlots[slot].records) return;
  CommandScope scope;
  bool browse = resultSlots[slot].mode == RS_BROWSE;
  HWND list = browse ? browseLists[slot] : resultLists[slot];
  downloadsQueued = 0;
  bool first = true;
  std::vector<u32> selected = SelectedItemData(list);
  ListDrawingHold hold(downloadListView, static_cast<u32>(selected.size()));
  for (u32 data : selected) {
    if (browse && data >= FOLDER_ROW_TAG) {
      if (mode == SELECT_FILES) continue;
      // Opening a folder ends the command; what was queued stays queued.
      OpenFolderInTree(slot, data - FOLDER_ROW_TAG);
      return;
    }
    if (mode == SELECT_OPEN_FOLDER) return;
    if (first) {
      first = false;
      if (!FolderForCommand() || IsOwnServer(slot)) return;
    }
    if (!EnqueueDownload(slot, data, subfolder)) break;
  }
  FinishDownloadCommand();
}

void DownloadSelectedFoldersWhole() {
  DownloadSelectedFolders([](u32 slot, u32 folder) {
    // The folder's own name becomes the top folder beneath the download folder, so a missing name
    // or one that is not plain is skipped.
    const char* name = resultSlots[slot].folderRecords[folder].name;
    if (name && IsPlainName(name)) EnqueueFolderTree(slot, folder, name);
  });
}

void DownloadSelectedFoldersFilesOnly() {
  DownloadSelectedFolders([](u32 slot, u32 folder) { EnqueueFolderFlat(slot, folder); });
}

namespace {

// The chosen folder beneath the download folder as a subfolder; empty when the
// download folder itself was chosen.
std::string ChosenSubfolder() {
  // With "C:\Down" as download folder and "C:\Down\Music" chosen, base is 7, the rest is "\Music"
  // and the result "Music". With "C:\" the backslash is already part of the base, so none is
  // dropped. The result is also empty when nothing was chosen or the choice does not begin with
  // the download folder.
  size_t base = std::strlen(settings.downloadFolder);
  if (!chosenFolder[0] || std::strncmp(chosenFolder, settings.downloadFolder, base) != 0) return "";
  const char* rest = chosenFolder + base;
  if (base && settings.downloadFolder[base - 1] != '\\' && *rest == '\\') ++rest;
  return rest;
}

}  // namespace

void DownloadSelectedToChosenFolder() {
  CommandScope scope;
  if (GetCurrentFilledSlot() == NONE_INDEX) return;
  if (!FolderForCommand() || !ChooseDownloadSubfolder() || !GoOn()) return;
  std::string sub = ChosenSubfolder();
  DownloadSelected(SELECT_FILES, sub.empty() ? nullptr : sub.c_str());
}

void DownloadSelectedFoldersToChosenFolder() {
  CommandScope scope;
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX || resultSlots[slot].mode != RS_BROWSE) return;
  if (IsOwnServer(slot) || !FolderForCommand() || !ChooseDownloadSubfolder() || !GoOn()) return;
  std::string sub = ChosenSubfolder();
  downloadsQueued = 0;
  const ResultSlot& s = resultSlots[slot];
  ListDrawingHold hold(downloadListView, 0);
  for (u32 data : SelectedItemData(browseLists[slot])) {
    if (!GoOn()) return;
    if (data < FOLDER_ROW_TAG || data - FOLDER_ROW_TAG >= s.folderRecordCount) continue;
    u32 folder = data - FOLDER_ROW_TAG;
    if (!sub.empty()) {
      EnqueueFolderTree(slot, folder, sub.c_str());
    } else if (const char* name = s.folderRecords[folder].name) {
      if (IsPlainName(name)) EnqueueFolderTree(slot, folder, name);
    }
  }
  FinishDownloadCommand();
}

namespace {

// The folder of the tree menu in the current browse tab, or NONE_INDEX.
u32 TreeMenuSlot() {
  // Returns the slot; the folder itself stays in treeMenuFolder. The index is checked against the
  // tab now in front, and 0xFFFF counts as no folder.
  u32 slot = GetCurrentFilledSlot();
  if (slot == NONE_INDEX || resultSlots[slot].mode != RS_BROWSE || treeMenuFolder == 0xFFFF ||
      treeMenuFolder >= resultSlots[slot].folderRecordCount)
    return NONE_INDEX;
  return slot;
}

void EnqueueWholeFolder(u32 slot, u32 folder) {
  const char* name = resultSlots[slot].folderRecords[folder].name;
  if (name && IsPlainName(name)) EnqueueFolderTree(slot, folder, name);
}

}  // namespace

void DownloadTreeFolderWhole() {
  CommandScope scope;
  u32 slot = TreeMenuSlot();
  if (slot == NONE_INDEX || IsOwnServer(slot) || !FolderForCommand()) return;
  downloadsQueued = 0;
  ListDrawingHold hold(downloadListView, 0);
  EnqueueWholeFolder(slot, treeMenuFolder);
  FinishDownloadCommand();
}

void DownloadTreeFolderFilesOnly() {
  CommandScope scope;
  u32 slot = TreeMenuSlot();
  if (slot == NONE_INDEX || IsOwnServer(slot) || !FolderForCommand()) return;
  downloadsQueued = 0;
  ListDrawingHold hold(downloadListView, 0);
  EnqueueFolderFlat(slot, treeMenuFolder);
  FinishDownloadCommand();
}

void DownloadTreeFolderToChosenFolder() {
  CommandScope scope;
  u32 slot = TreeMenuSlot();
  if (slot == NONE_INDEX || IsOwnServer(slot) || !FolderForCommand() || !ChooseDownloadSubfolder() || !GoOn()) return;
  std::string sub = ChosenSubfolder();
  downloadsQueued = 0;
  ListDrawingHold hold(downloadListView, 0);
  if (sub.empty()) EnqueueWholeFolder(slot, treeMenuFolder);
  else EnqueueFolderTree(slot, treeMenuFolder, sub.c_str());
  FinishDownloadCommand();
}
