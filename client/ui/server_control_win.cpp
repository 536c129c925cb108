// The personal server's start and the folders it needs: the server-mode request,
// and the download and share folders checked or asked for with the folder picker.
#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/message_box.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/main_window.h"

namespace {

void Warn(const char* text) { ShowOwnedMessage(mainWindow, "경고", "%s", text); }

int ShowFolderPicker(const char* title, char* out) {
  BROWSEINFOA info;
  std::memset(&info, 0, sizeof info);
  char display[MAX_PATH] = {};
  info.hwndOwner = mainWindow;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (!item) return 0;
  char path[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListA(item, path);
  CoTaskMemFree(item);
  if (!ok || !DirectoryExists(path)) return 0;
  CopyText(out, FOLDER_ROOM, path);
  return 1;
}

int PickFolder(const char* title, char* out) { return folderPicker ? folderPicker(title, out) : 0; }

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool IsShareFolder(const char* path) {
  return Same(path, settings.shareFolder1) || Same(path, settings.shareFolder2) || Same(path, settings.shareFolder3);
}

void SendHeaderOnly(u16 kind) {
  if (u8* p = AppendCentralPacket(PACKET_HEADER_SIZE)) {
    FillHeaderOnlyPacket(p, kind);
    FlushCentralSend();
  }
}

}  // namespace

FolderPicker folderPicker = ShowFolderPicker;

int EnsureDownloadFolder() {
  while (!DirectoryExists(settings.downloadFolder)) {
    char path[FOLDER_ROOM];
    if (!PickFolder("다운로드 폴더를 지정하세요", path)) return 0;
    if (Same(path, engineGlobals.programFolder)) {
      Warn("Pindo실행 폴더에는 다운로드가 안됩니다.");
    } else if (IsShareFolder(path)) {
      Warn("다운로드폴더와 공유폴더가 동일하면 안됩니다.");
    } else {
      CopyText(settings.downloadFolder, path);
      SaveSettings();
      ShowSettingsFolder(0);
    }
  }
  return 1;
}

int EnsureShareFolders() {
  if (settings.shareFolder1[0]) {
    if (Same(settings.shareFolder2, settings.shareFolder1)) {
      settings.shareFolder2[0] = 0;
      ShowSettingsFolder(2);
    }
    if (Same(settings.shareFolder3, settings.shareFolder1)) {
      settings.shareFolder3[0] = 0;
      ShowSettingsFolder(3);
    }
  }
  if (settings.shareFolder2[0] && Same(settings.shareFolder3, settings.shareFolder2)) {
    settings.shareFolder3[0] = 0;
    ShowSettingsFolder(3);
  }
  if (DirectoryExists(settings.shareFolder1) || DirectoryExists(settings.shareFolder2) ||
      DirectoryExists(settings.shareFolder3))
    return 1;
  while (!DirectoryExists(settings.shareFolder1)) {
    char path[FOLDER_ROOM];
    if (!PickFolder("공유할 디렉토리를 지정하세요", path)) return 0;
    if (Same(path, engineGlobals.programFolder)) {
      Warn("Pindo실행 폴더는 공유가 불가능 합니다.");
    } else if (Same(path, engineGlobals.windowsFolder) || Same(path, engineGlobals.systemFolder)) {
      Warn("윈도우 시스템 폴더는 공유가 불가능 합니다.");
    } else if (Same(path, engineGlobals.driveRoot)) {
      ShowOwnedMessage(mainWindow, "경고", "%s드라이브는 공유가 불가능 합니다.\r\n\r\n하위폴더를 공유해 주세요",
                       engineGlobals.driveRoot);
    } else if (Same(path, settings.downloadFolder)) {
      Warn("공유폴더와 다운로드폴더가 동일하면 안됩니다.");
    } else {
      CopyText(settings.shareFolder1, path);
      SaveSettings();
      ShowSettingsFolder(1);
    }
  }
  return 1;
}

void StartServerMode() {
  if (!engineGlobals.loggedIn) return;
  if (!HasShareableFiles(settings.shareFolder1, settings.shareFolder2, settings.shareFolder3)) {
    Warn("공유 폴더에 파일이 없습니다.\r\n\r\n파일이 하나 이상 있어야 서버를 시작할 수 있습니다.");
    return;
  }
  if (settings.tourState == 0 || settings.tourState == 1) {
    HideHelpBalloon();
    settings.tourState = TOUR_OFF;
    SaveSettings();
  }
  SaveServerTitle();
  SendHeaderOnly(PK_SERVER_MODE_REQUEST);
  EnableServerStartButton(0);
}
