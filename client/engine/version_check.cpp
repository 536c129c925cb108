// The version check's decisions after the fetch, and the choice of the updater.
#include "client/engine/version_check.h"

#include <cstdio>

#include "client/engine/app_state.h"
#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/engine/version_file.h"

namespace {

// Turns the outcome of the version fetch into the next appState: the login dialog or a direct
// connect when the version is current, an exit request in every other case. ApplyVersionFile acts
// on the parser's verdict and, for another version, needs an updater in the current folder before
// it calls the starter it was given. Failures go through Fail, which shows the message first and
// then requests the exit.
const char* const FETCH_FAILED_TEXT = "서버접속에 실패했습니다.";
const char* const REINSTALL_TEXT = "업데이트를 할 수 없습니다.\r\n\r\n프로그램을 재설치 해주세요";

void Fail(const char* text) {
  ShowOwnedMessage(MainWindowHandle(), "에러", "%s", text);
  appState = APP_EXIT_REQUESTED;
}

bool CanOpen(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int FindUpdaterExecutable() {
  if (CanOpen("PDUpdate5.exe")) return 1;
  // A rename that fails falls through to the next older name, so 1 means that PDUpdate5.exe could
  // be opened or was just made by a rename.
  if (CanOpen("PDUpdate3.exe") && std::rename("PDUpdate3.exe", "PDUpdate5.exe") == 0) return 1;
  if (CanOpen("PDUpdate2.exe") && std::rename("PDUpdate2.exe", "PDUpdate5.exe") == 0) return 1;
  if (CanOpen("PDUpdate.exe")) return 2;
  return 0;
}

void ApplyVersionFile(const char* data, size_t size, int fetched, UpdaterStarter start) {
  if (!fetched) return Fail(FETCH_FAILED_TEXT);
  VersionInfo info;
  switch (ParseVersionFile(data, size, engineGlobals.ownVersion, info)) {
    case VERSION_UNREADABLE:
      return Fail(FETCH_FAILED_TEXT);
    case VERSION_MAINTENANCE:
      // The version field holds an hour here: a first line of "014" arrives as 14.
      ShowOwnedMessage(MainWindowHandle(), "에러", "정기 점검 시간입니다.\r\n\r\n%d시 이후 접속 가능 합니다.",
                       static_cast<int>(info.version));
      appState = APP_EXIT_REQUESTED;
      return;
    case VERSION_CURRENT:
      CopyText(loginTarget.serverHost, info.serverHost);
      appState = APP_LOGIN_DIALOG;
      if (IsAutoLoginOn()) {
        appState = APP_CONNECT;
        loginTarget.serverAnswered = 0;
        CopyText(loginTarget.connectHost, loginTarget.serverHost);
        loginTarget.connectPort = CENTRAL_PORT_DEFAULT;
      }
      return;
    case VERSION_UPDATE:
      break;
  }
  CopyText(loginTarget.serverHost, info.serverHost);
  int found = FindUpdaterExecutable();
  // The parser's limits on both texts keep this large enough: 3 + 159 + 3 + 31 = 196 characters
  // and the NUL.
  char parameters[256];
  if (!found || !BuildUpdaterParameters(info.packageLocation, info.versionText, parameters, sizeof parameters))
    return Fail(REINSTALL_TEXT);
  // A failed start leaves nothing running: the user is told to reinstall.
  if (!start || !start(found == 1 ? "PDUpdate5.exe" : "PDUpdate.exe", parameters)) return Fail(REINSTALL_TEXT);
  appState = APP_EXIT_REQUESTED;
}
