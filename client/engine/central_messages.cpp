// What the central server's packets mean to the client: login answers, the session's
// credit figures, the personal server's test result, search-target pages, browse
// addresses, notices, redirects and the loss of the link.
#include "client/engine/central_messages.h"

#include <cstdio>
#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/credit.h"
#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_deps.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"

namespace {

// Shown for PK_CLOSED once loginTarget.serverAnswered is 1, and for a packet kind the dispatcher
// does not know. Before any login answer, PK_CLOSED shows NO_ANSWER_TEXT instead.
const char* const LINK_LOST_TEXT = "서버와의 접속이 끊어졌습니다.";
const char* const NO_ANSWER_TEXT = "서버의 응답이 없습니다.";
const char* const DUPLICATE_TEXT = "다른곳에서 회원님의 아이디로 접속 하였습니다.";
const char* const FULL_TEXT = "사용자가 너무 많아 접속 하실 수 없습니다.";
const char* const FIREWALL_TEXT =
    "서버 모드를 할 수 없습니다.\r\n\r\n방화벽이나 인터넷 공유기를 사용하실 경우에는\r\n\r\n서버모드를 하실수가 없습니다.";
const u32 TOUR_SEARCH_HELP = 0;
const u32 TOUR_SETTINGS = 1;

// The text is an argument of "%s" and never the format itself, so a percent sign in a notice from
// the server is shown as it stands.
void Warn(const char* caption, const char* text) { ShowOwnedMessage(MainWindowHandle(), caption, "%s", text); }

// AppendCentralPacket has already written magic and length, so only the kind is missing. When it
// returns null the link is marked lost and nothing is sent; the loss then reaches the user as
// PK_CLOSED through the dispatcher.
void SendHeaderOnly(u16 kind) {
  if (u8* p = AppendCentralPacket(PACKET_HEADER_SIZE)) {
    FillHeaderOnlyPacket(p, kind);
    FlushCentralSend();
  }
}

}  // namespace

void SendServerListRequest(u16 partition, u32 continuation) {
  if (u8* p = AppendCentralPacket(PK_SERVER_LIST_REQUEST_SIZE)) {
    FillServerListRequest(p, partition, continuation);
    FlushCentralSend();
  }
}

// Asks for one more page: the rest of the same partition with the continuation of the page just
// read, or the start of the next partition with 0.
void SendSearchTargetsNext(u16 partition, u16 continuation) {
  if (u8* p = AppendCentralPacket(PK_SEARCH_TARGETS_NEXT_SIZE)) {
    FillSearchTargetsNext(p, partition, continuation);
    FlushCentralSend();
  }
}

void OnCentralLoginAccepted() {
  LoginAccepted a;
  if (!session || !ReadLoginAccepted(PeekCentralPacket(), &a)) return;
  CopyText(session->ownId, a.ownId);
  session->balance = a.balance;
  session->uploadTotal = a.uploadTotal;
  session->downloadTotal = a.downloadTotal;
  partitionCount = a.partitionCount;
  // Logged in already (a redirect, or the login dialog again without a logout): the
  // lists in memory hold this run's changes and the connections' records.
  bool again = engineGlobals.loggedIn == 1;
  engineGlobals.loggedIn = 1;
  UpdateStatusLine(nullptr);
  if (settings.autoStartServer) StartServerMode();
  StartWebViewsAfterLogin();
  FocusSearchEdit();
  loginTarget.serverAnswered = 1;
  UpdateSpeedClass();

  EnableServerListReload(0);
  ClearServerListView();
  ClearServerRows();
  SendServerListRequest(0, 0);

  if (again) KeepUserListsForLogin();
  else LoadUserLists();
  ClearIdCombo();
  if (idHistory)
    for (u32 i = 0; i < ID_HISTORY_SIZE; ++i)
      if (idHistory[i][0]) AddIdComboItem(idHistory[i]);
  ClearFriendListView();
  if (friendList)
    for (u32 i = 0; i < MAX_FRIENDS; ++i)
      if (friendList[i][0]) AddFriendListViewRow(friendList[i], 1, i);
  if (settings.tourState == TOUR_SEARCH_HELP || settings.tourState == TOUR_SETTINGS) ShowTourBalloonAgain();
}

// A code that no row names cannot be left standing without a login: it is taken
// as "cannot connect", back to the login dialog.
void OnCentralLoginRejected() {
  char code = 0;
  // A packet that is too short leaves appState and serverAnswered as they were.
  if (!ReadLoginRejected(PeekCentralPacket(), &code)) return;
  BringMainWindowForward();
  switch (code) {
    case REJECT_BAD_CREDENTIALS:
    case REJECT_BAD_CREDENTIALS_ALT:
      Warn("경고", "아디나 비번이 틀렸습니다.");
      appState = APP_LOGIN_DIALOG;
      break;
    case REJECT_SUSPENDED:
      Warn("경고", "정지 당한 유저 입니다.");
      appState = APP_LOGIN_DIALOG;
      break;
    // The one rejection that ends the program instead of going back to the login dialog: its text
    // tells the user to reinstall.
    case REJECT_VERSION:
      Warn("경고", "버전이 다릅니다.\r\n\r\n프로그램을 종료하시고 재설치 하세요");
      appState = APP_EXIT_REQUESTED;
      break;
    default:  // REJECT_CANNOT_CONNECT and every code without a row
      Warn("경고", "서버에 접속할 수 없습니다..");
      appState = APP_LOGIN_DIALOG;
      break;
  }
  // A rejection is an answer too, so a close that follows it is not reported as a silent server.
  loginTarget.serverAnswered = 1;
}

// The rest of a server start after the share scan: the title, kind 194, the buttons.
static void FinishServerModeStart() {
  SaveServerTitle();
  SendServerModeInfo();
  SetServerButtons(1);
  FocusSearchEdit();
}

// A result of 0 lets the server start go on; any other value leaves the client not serving, shows
// the firewall text and resets the buttons. The start is finished later by FinishServerModeStart,
// not in this call.
void OnCentralServerModeResult() {
  u16 result = 0;
  if (!ReadServerModeResult(PeekCentralPacket(), &result)) return;
  if (result != 0) {
    peerNetwork.notServing = 1;
    BringMainWindowForward();
    Warn("경고", FIREWALL_TEXT);
    SetServerButtons(0);
    FocusSearchEdit();
    return;
  }
  peerNetwork.notServing = 0;
  // The central server has just reported success, so when there are no share folders to serve it
  // has to be told with a stop packet; resetting the buttons alone would leave it uninformed.
  if (!EnsureShareFolders()) {
    SendHeaderOnly(PK_SERVER_MODE_STOP);
    SetServerButtons(0);
    return;
  }
  // The scan's dialog opens from a posted message, outside this tick, so the peer
  // connections go on being served while the index is rebuilt; the rest of the start
  // follows once the dialog has ended.
  StartShareScan(settings.shareFolder1, settings.shareFolder2, settings.shareFolder3);
  ShowShareScanDialogLater(FinishServerModeStart);
}

void OnCentralServerModeOff() {
  peerNetwork.notServing = 1;
  SetServerButtons(0);
}

// Adds the page's targets and decides what to ask for next. With partitionCount 3, a full page of
// partition 1 asks for partition 1 again with the page's continuation; a short page of partition 1
// asks for partition 2 from 0; a short page of partition 2 ends the search, because 2 + 1 >= 3.
void OnCentralSearchTargets() {
  PacketPage page;
  if (!ReadSearchTargetsPage(PeekCentralPacket(), &page)) return;
  // The entries lie inside the receive buffer and are valid only until the dispatcher consumes the
  // packet after this handler.
  AddSearchPeers(reinterpret_cast<const SearchTargetEntry*>(page.entries), page.count);
  // Compares the count the server wrote, not the count cut to the packet's length, since only the
  // former tells whether the server filled the page.
  if (page.sentCount == SEARCH_TARGET_PAGE) {
    SendSearchTargetsNext(page.partition, page.continuation);
  } else if (static_cast<u32>(page.partition) + 1 >= partitionCount) {
    searchState.allPagesReceived = 1;
  } else {
    SendSearchTargetsNext(static_cast<u16>(page.partition + 1), 0);
  }
}

// The balance is replaced by the server's figure, while the earned units and the upload total are
// added up here. Handling the same packet twice would therefore count the units twice.
void OnCentralUploadCredited() {
  UploadCredited c;
  if (!session || !ReadUploadCredited(PeekCentralPacket(), &c)) return;
  session->balance = c.balance;
  session->earnedSinceLogin += c.units;
  // Widened before doubling: 3,000,000,000 units add 6,000,000,000, which would wrap in 32 bits.
  session->uploadTotal += 2 * static_cast<u64>(c.units);
  CreditUpload(c.downloaderId, static_cast<u16>(c.itemIndex), c.units);
  UpdateSpeedClass();
}

void OnCentralBalance() {
  u64 balance = 0;
  if (!session || !ReadBalance(PeekCentralPacket(), &balance)) return;
  session->balance = balance;
  UpdateStatusLine(nullptr);
  UpdateSpeedClass();
}

// Puts the new address into loginTarget and sends the state machine back to APP_CONNECT.
void OnCentralRedirect() {
  Redirect r;
  if (!ReadRedirect(PeekCentralPacket(), &r)) return;
  std::snprintf(loginTarget.connectHost, sizeof loginTarget.connectHost, "%d.%d.%d.%d", r.serverIp[0], r.serverIp[1],
                r.serverIp[2], r.serverIp[3]);
  loginTarget.connectPort = r.serverPort;
  // This also empties the receive buffer that held the redirect. The values were copied into r
  // before, and the dispatcher's ConsumeCentralPacket then finds no complete frame and removes
  // nothing.
  ResetCentralLink();
  appState = APP_CONNECT;
}

void OnCentralNotice() {
  Notice n;
  if (!ReadNotice(PeekCentralPacket(), &n) || n.noticeType != NOTICE_SHOW) return;
  // n.text points into the receive buffer and need not end in a NUL, so the text is copied by its
  // length, cut to MESSAGE_TEXT_SIZE - 1 bytes, and terminated here.
  char text[MESSAGE_TEXT_SIZE];
  u32 length = n.textLength < MESSAGE_TEXT_SIZE - 1 ? n.textLength : static_cast<u32>(MESSAGE_TEXT_SIZE - 1);
  std::memcpy(text, n.text, length);
  text[length] = 0;
  BringMainWindowForward();
  Warn("알림", text);
}

// A browse target without a server, or one that cannot be reached: the tab goes.
static void DropBrowseTab(u16 slot, const char* id, const char* format) {
  BringMainWindowForward();
  resultSlots[slot].browseState = BS_NO_SERVER;
  HideServerInfoBalloon();
  // The format must hold exactly one %s, which takes the id.
  ShowOwnedMessage(MainWindowHandle(), "알림", format, id);
  RedrawTabStrip();
  CloseResultTabOfSlot(slot);
}

void OnCentralPeerAddress() {
  PeerAddress a;
  if (!ReadPeerAddress(PeekCentralPacket(), &a)) return;
  // Both fields have to be zero to mean "no server"; an address with only one of them zero still
  // goes on to the connection attempt.
  bool none = a.serverIp == 0 && a.serverPort == 0;
  // Done before the slot check, so the friend list is updated even when the answer no longer
  // belongs to an open browse tab.
  SetFriendIcon(a.userId, none ? 1 : 0);
  // The slot index comes from the packet and is used as an array index below, so its range is
  // checked first. The id check drops an answer whose slot has meanwhile been given to something
  // else.
  if (a.slotIndex >= RESULT_SLOT_COUNT || !IsBrowseSlotFor(a.slotIndex, a.userId)) return;
  if (none) {
    DropBrowseTab(a.slotIndex, a.userId, "'%s'님 서버가 존재하지 않습니다.");
    return;
  }
  if (!OpenBrowseConnection(a.serverIp, a.serverPort, a.slotIndex, a.userId)) {
    DropBrowseTab(a.slotIndex, a.userId, "'%s'님 서버에 연결 할 수 없습니다.");
    return;
  }
  resultSlots[a.slotIndex].serverFlags = a.serverFlags;
}

// Works through the buffer until no complete packet is left or a case returns. Rejection,
// redirect, full server, close and unknown kinds return because they can change appState, and the
// caller has to act on that before further packets are read. An upload credit returns as well, so
// a call handles at most one; what is left waits for the next call.
void DispatchCentralPackets() {
  for (;;) {
    const u8* packet = PeekCentralPacket();
    if (!packet) return;
    switch (PacketKind(packet)) {
      // Handlers peek at the same packet again, so it may be consumed only after they return.
      case PK_LOGIN_ACCEPTED: OnCentralLoginAccepted(); ConsumeCentralPacket(); break;
      case PK_LOGIN_REJECTED: OnCentralLoginRejected(); ConsumeCentralPacket(); return;
      case PK_SERVER_MODE_RESULT: OnCentralServerModeResult(); ConsumeCentralPacket(); break;
      case PK_SEARCH_TARGETS: OnCentralSearchTargets(); ConsumeCentralPacket(); break;
      case PK_UPLOAD_CREDITED: OnCentralUploadCredited(); ConsumeCentralPacket(); return;
      case PK_SERVER_LIST_PAGE: OnCentralServerListPage(); ConsumeCentralPacket(); break;
      case PK_PEER_ADDRESS: OnCentralPeerAddress(); ConsumeCentralPacket(); break;
      // Nothing in this packet is read, so it is removed before the message is shown. The loop
      // then goes on with appState unchanged.
      case PK_DUPLICATE_LOGIN:
        ConsumeCentralPacket();
        ShowMainWindowRestored();
        Warn("경고", DUPLICATE_TEXT);
        break;
      case PK_BALANCE: OnCentralBalance(); ConsumeCentralPacket(); break;
      case PK_REDIRECT: OnCentralRedirect(); ConsumeCentralPacket(); return;
      case PK_SERVER_MODE_OFF: OnCentralServerModeOff(); ConsumeCentralPacket(); break;
      case PK_SERVER_FULL:
        ConsumeCentralPacket();
        BringMainWindowForward();
        Warn("경고", FULL_TEXT);
        appState = APP_LOGIN_DIALOG;
        return;
      // This packet is made up by PeekCentralPacket when the link has closed or the framing is
      // broken. After a close it appears only once the complete packets received before it have
      // been handled.
      case PK_CLOSED:
        ConsumeCentralPacket();
        BringMainWindowForward();
        Warn("경고", loginTarget.serverAnswered == 1 ? LINK_LOST_TEXT : NO_ANSWER_TEXT);
        appState = APP_EXIT_REQUESTED;
        return;
      case PK_NOTICE: OnCentralNotice(); ConsumeCentralPacket(); break;
      // An unknown kind is treated like a lost connection and ends the program.
      default:
        ConsumeCentralPacket();
        BringMainWindowForward();
        Warn("경고", LINK_LOST_TEXT);
        appState = APP_EXIT_REQUESTED;
        return;
    }
  }
}
