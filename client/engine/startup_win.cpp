// Engine start-up and shut-down: Winsock, the globals, the pool, the fonts, the
// filter and the link buffers, the peer network, the tables and the tick thread.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_socket.h"
#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/result_slots.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/startup.h"
#include "client/engine/tables.h"
#include "client/engine/tick.h"
#include "client/engine/tick_thread.h"
#include "client/engine/tray_icon.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"

// Brings the engine up in dependency order and takes it down again. StartApplication opens
// Winsock, has InitGlobals fill engineGlobals and reserve the arena, then hands that arena to the
// peer network and the tables, and starts the tick thread last. The first step that reports
// failure ends start-up with 0. StopApplication frees the tables while the arena still holds their
// records, and ReleaseGlobals gives up the arena and the fonts at the end.
static HFONT MakeFont(int height, int width, int weight) {
  return CreateFontA(height, width, 0, 0, weight, FALSE, FALSE, FALSE, HANGUL_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN | DEFAULT_PITCH, "굴림체");
}

int InitGlobals() {
  char computer[32] = "", user[32] = "";
  DWORD size = 32;
  if (!GetComputerNameA(computer, &size)) computer[0] = 0;
  computer[31] = 0;
  // The call before wrote a length into size, so the room is set again. A user name that does not
  // fit in 32 bytes makes the call fail and counts as empty.
  size = 32;
  if (!GetUserNameA(user, &size)) user[0] = 0;
  user[31] = 0;
  BuildPassPhrases(user, computer, engineGlobals.idPassPhrase, sizeof engineGlobals.idPassPhrase,
                   engineGlobals.passwordPassPhrase, sizeof engineGlobals.passwordPassPhrase);
  engineGlobals.ownVersion = CLIENT_VERSION;
  loginTarget.connectHost[0] = 0;
  loginTarget.serverHost[0] = 0;
  ClearSplitterDrag();

  EngineGlobals& g = engineGlobals;
  if (!GetCurrentDirectoryA(sizeof g.programFolder, g.programFolder)) g.programFolder[0] = 0;
  if (!GetWindowsDirectoryA(g.windowsFolder, sizeof g.windowsFolder)) g.windowsFolder[0] = 0;
  if (!GetSystemDirectoryA(g.systemFolder, sizeof g.systemFolder)) g.systemFolder[0] = 0;
  CopyText(g.driveRoot, sizeof g.driveRoot, g.windowsFolder);

  SHFILEINFOA info;
  std::memset(&info, 0, sizeof info);
  if (SHGetFileInfoA(g.windowsFolder, 0, &info, sizeof info, SHGFI_ICON)) {
    g.folderIconIndex = info.iIcon;
    // SHGFI_ICON hands over an icon the caller owns; only its index is kept, so the handle is
    // destroyed here.
    if (info.hIcon) DestroyIcon(info.hIcon);
  }

  partitionCount = 0;
  ClearFolderTreeChoice();
  g.loggedIn = 0;
  SetDefaultSettings();

  if (!arena.Reserve(ARENA_SIZE)) {
    ShowMessage("에러", "메모리가 모자랍니다.");
    return 0;
  }
  g.font12 = MakeFont(12, 6, 500);
  g.font12Bold = MakeFont(12, 0, 700);
  g.font14 = MakeFont(14, 7, 500);
  g.font14Bold = MakeFont(14, 0, 700);
  g.font16 = MakeFont(16, 8, 500);
  g.font16Bold = MakeFont(16, 0, 700);

  if (!AllocSessionRecord(arena)) return 0;
  if (!LoadWordFilter("Pindos.dat", arena)) return 0;
  if (!AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, arena) || !AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, arena)) {
    ShowMessage("에러", "메모리가 모자랍니다.");
    return 0;
  }

  trayIcon.owner = MainWindowHandle();
  trayIcon.iconId = 0;
  ClearTabSlotMap();
  for (ResultSlot& s : resultSlots) {
    s.tabNumber = 0xFFFF;
    s.ownerId[0] = 0;
  }
  loginTarget.loginId[0] = 0;
  loginTarget.loginPassword[0] = 0;
  InstallKeyFileOps();
  // Comes after SetDefaultSettings and after the login fields are emptied, so neither can
  // overwrite what it loads.
  LoadSettings();
  return 1;
}

void ReleaseGlobals() {
  // The pool holds the share index, which a scan thread that did not end still writes.
  if (!shareScanThreadLive) arena.Release();
  void** fonts[] = {&engineGlobals.font12, &engineGlobals.font12Bold, &engineGlobals.font14,
                    &engineGlobals.font14Bold, &engineGlobals.font16, &engineGlobals.font16Bold};
  for (void** f : fonts) {
    if (*f) DeleteObject(static_cast<HFONT>(*f));
    *f = nullptr;
  }
}

int StartApplication() {
  if (!StartWinsock()) return 0;
  if (!InitGlobals()) return 0;
  ResetCentralSendClock();
  InitCentralPacketTemplates();
  if (!StartPeerNetwork(arena)) return 0;
  if (!AllocTables(arena)) return 0;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  tickCount = 0;
  loginTarget.serverAnswered = 0;
  // OnTimerTick returns at once while this is 0, so the thread started below can send WM_TIMER
  // without running any work. With tickCount at 0, the first nine ticks let in are fast and the
  // tenth runs the step.
  tickReady = 0;
  InstallTickWork();
  if (!StartTickThread()) return 0;
  return 1;
}

// How long the exit waits for a scan thread to notice its stop.
static const u32 SCAN_STOP_WAIT_MS = 5000;

int StopApplication() {
  appState = APP_EXITING;
  trayIcon.Remove();
  // The exit can come from a tick inside the scan's dialog: the scan stops and its
  // thread ends before anything it writes into is freed.
  StopShareScan(SCAN_STOP_WAIT_MS);
  FreeTables(engineGlobals.loggedIn);
  StopPeerNetwork();
  CloseCentralSocket();
  StopWinsock();
  ReleaseCentralLink();
  ReleaseGlobals();
  return 1;
}
