// The state steps: login dialog, connect, login sequence, online, exit.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/records.h"
#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_socket.h"
#include "client/engine/engine_globals.h"
#include "client/engine/peer_network.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"
#include "client/engine/version_check.h"

// A step moves on by writing appState, so the next state's step runs in a later call, not this
// one. APP_EXITING has no case, so nothing runs here once it is set.
void RunAppStateStep(u32 state) {
  switch (state) {
    case APP_LOGIN_DIALOG: RunLoginDialogStep(); break;
    case APP_CONNECT: RunConnectStep(); break;
    case APP_LOGIN_SEQUENCE: RunLoginSequenceStep(); break;
    case APP_ONLINE: RunOnlineStep(); break;
    case APP_EXIT_REQUESTED: RunExitStep(); break;
    case APP_VERSION_CHECK: RunVersionCheckStep(); break;
    default: break;
  }
}

void RunOnlineFastTick() {
  DispatchInboundPackets();
  // With a zero balance the outbound connections are left to RunOnlineStep, which serves them
  // whatever the balance.
  if (session && session->balance != 0) DispatchOutboundPackets();
}

void RunOnlineStep() {
  DispatchCentralPackets();
  DispatchInboundPackets();
  DispatchOutboundPackets();
  SearchProbeScheduler();
  SaveUserListsWhenDue();
  RefreshStalledTransferRows();
}

// Opens at most one connection per call, for the first pending entry in index order. With nothing
// pending, the search still goes on until all pages are in and no probe is active.
void SearchProbeScheduler() {
  SearchState& s = searchState;
  if (!s.searching) return;
  if (s.probesPending == 0) {
    if (s.allPagesReceived == 1 && s.probesActive == 0) StopSearch();
    return;
  }
  if (s.probesActive >= MAX_SEARCH_PROBES) return;
  if (!HasFreeOutboundSlot()) return;
  if (!s.probes) return;
  for (u32 i = 0; i < SEARCH_TARGETS; ++i) {
    SearchProbe& p = s.probes[i];
    if (p.state != PROBE_PENDING) continue;
    // On NO_SLOT the entry stays pending and the counters are untouched, so a later call tries it
    // again.
    if (OpenPeerConnection(p.ip, p.port, MODE_SEARCH, static_cast<u16>(i), nullptr) == NO_SLOT) return;
    p.state = PROBE_ACTIVE;
    --s.probesPending;
    ++s.probesActive;
    return;
  }
  // Reached when the count is above zero but no entry is pending; clearing it lets the next call
  // test for the search's end.
  s.probesPending = 0;
}

void RunLoginDialogStep() {
  CopyText(loginTarget.connectHost, loginTarget.serverHost);
  loginTarget.serverAnswered = 0;
  loginTarget.connectPort = CENTRAL_PORT_DEFAULT;
  RunLoginDialog();
  // The state may have changed while the dialog ran; only an unchanged one goes on to connect, so
  // an exit is not overwritten.
  if (appState == APP_LOGIN_DIALOG) {
    ResetCentralLink();
    appState = APP_CONNECT;
  }
  if (appState == APP_EXITING) return;
  SetAutoLoginMenuCheck(IsAutoLoginOn());
}

void RunConnectStep() {
  if (!CreateCentralSocket()) {
    appState = APP_EXIT_REQUESTED;
    return;
  }
  SetCentralAddress(loginTarget.connectHost, loginTarget.connectPort);
  if (!ResolveCentralAddress()) {
    appState = APP_EXIT_REQUESTED;
    return;
  }
  appState = ConnectCentralSocket(MainWindowHandle(), WM_USER + 1) ? APP_LOGIN_SEQUENCE : APP_EXIT_REQUESTED;
}

// A filler: a keep-alive head with L - 6 payload bytes of no meaning. The payload
// is zeroed, so nothing of an earlier packet in the queue goes out again.
static void SendFiller(u16 length) {
  // The length must be at least PACKET_HEADER_SIZE, or the size given to memset would wrap; the
  // callers pass 10 or more.
  u8* p = AppendCentralPacket(length);
  if (!p) return;
  p[4] = static_cast<u8>(PK_KEEPALIVE & 0xFF);
  p[5] = static_cast<u8>(PK_KEEPALIVE >> 8);
  std::memset(p + PACKET_HEADER_SIZE, 0, length - PACKET_HEADER_SIZE);
  FlushCentralSend();
}

void RunLoginSequenceStep() {
  // Until the link is up the state stays as it is and a later call looks again; then the whole
  // sequence runs in one call.
  if (!centralLink.connected) return;
  BeginCentralLoginStream();
  // Gives 2 to 9 fillers, each of 10 to 41 bytes.
  int before = std::rand() % 8 + 2;
  for (int i = 0; i < before; ++i) SendFiller(static_cast<u16>(std::rand() % 32 + 10));
  if (u8* p = AppendCentralPacket(PK_LINK_MARKER_SIZE)) {
    FillLinkMarkerPacket(p);
    FlushCentralSend();
  }
  int after = std::rand() % 4 + 3;
  for (int i = 0; i < after; ++i) SendFiller(static_cast<u16>(std::rand() % 16 + 10));
  if (u8* p = AppendCentralPacket(PK_LOGIN_SIZE)) {
    FillLoginPacket(p, loginTarget.loginId, loginTarget.loginPassword, engineGlobals.ownVersion,
                    peerNetwork.listenPort);
    FlushCentralSend();
  }
  appState = APP_ONLINE;
}

void RunExitStep() {
  HWND window = static_cast<HWND>(MainWindowHandle());
  // SendMessageA returns only once the window has handled WM_DESTROY, so APP_EXITING is set after
  // that.
  if (window) SendMessageA(window, WM_DESTROY, 0, 0);
  appState = APP_EXITING;
}
