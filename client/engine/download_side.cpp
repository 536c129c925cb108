// The downloading side of the peer protocol and the dispatch of every packet that
// arrives on an outgoing connection.
#include "client/engine/download_side.h"

#include <cstdio>
#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/central_packets.h"
#include "client/engine/clock.h"
#include "client/engine/credit.h"
#include "client/engine/download_paths.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_handlers.h"
#include "client/engine/peer_network.h"
#include "client/engine/peer_deps.h"
#include "client/engine/peer_packets.h"
#include "client/engine/records.h"
#include "client/engine/search_browse.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"

// The download folder as it was when each connection asked for its file: the data
// are written to, and the finished file renamed from, that folder's paths even when
// the user picks another folder meanwhile.
static char connectionFolder[PEER_SLOTS][DOWNLOAD_PATH_ROOM];

// 1 while the partial file of the connection's download was made by its request.
static u8 partialCreated[PEER_SLOTS];

static PeerSlot& Out(u32 slot) { return peerNetwork.outboundTable[slot]; }
static bool IsOpen(u32 slot) { return slot < PEER_SLOTS && Out(slot).socket != -1; }

void CloseAskingConnection(u32 slot) {
  if (slot >= PEER_SLOTS) return;
  // Nothing counted on the old connection may be acknowledged on a new one.
  Out(slot).chunksThisRound = 0;
  CloseOutboundConnection(slot);
}

int SendEmptyPeerPacket(u32 slot, u16 kind) {
  u8* p = AppendOutboundPacket(slot, PK_PEER_EMPTY_SIZE);
  if (!p) return 0;
  BuildEmptyPacket(p, kind);
  FlushOutboundSend(slot);
  return 1;
}

static int SendAck(u32 slot, u16 count, u16 size) {
  u8* p = AppendOutboundPacket(slot, PK_PEER_DATA_ACK_SIZE);
  if (!p) return 0;
  BuildDataAck(p, count, size, GetSpeedClass());
  FlushOutboundSend(slot);
  return 1;
}

// The slot's record, only while it is in use and still carried by this slot: a
// connection never touches a record, or its file, that another connection now owns.
static DownloadRecord* SlotDownload(u32 slot) {
  u16 index = Out(slot).index;
  if (index == NONE_INDEX || index >= MAX_DOWNLOADS || !records.downloads) return nullptr;
  if (!SlotOwnsDownload(slot, index)) return nullptr;
  return &records.downloads[index];
}

static void SetStatus(u32 index, const char* text, u16 textSet) {
  SetDownloadRowStatus(index, text);
  records.downloads[index].statusTextSet = textSet;
}

static void Charge(const DownloadRecord& d, u32 units) {
  SendDownloadCharge(d.uploaderId, units, d.itemIndex);
  BookDownloadCharge(units);
}

void OnPeerConnectedDownload(u32 slot) {
  DownloadRecord* d = SlotDownload(slot);
  if (!d) {
    CloseAskingConnection(slot);
    return;
  }
  u16 index = Out(slot).index;
  // A stop asked for while the connection was still being made: it ends now, as a
  // stop does, before anything is asked for (the close keeps the stop's text).
  if (d->stopState == STOP_REQUESTED) {
    CloseAskingConnection(slot);
    return;
  }
  CopyText(connectionFolder[slot], settings.downloadFolder);
  // Whether this request makes the partial file: a refusal then takes it away again.
  char partial[DOWNLOAD_PATH_ROOM];
  partialCreated[slot] = BuildDownloadPath(partial, sizeof partial, connectionFolder[slot], *d, 1) &&
                         !DownloadFileExists(partial);
  // The offset asked for is the size of the partial file as opened for the writes.
  u64 offset = 0;
  u32 error = OpenDownloadFile(slot, connectionFolder[slot], &offset);
  if (error) {
    char text[128];
    WriteErrorStatusText(error, text, sizeof text);
    SetStatus(index, text, 1);
    CloseAskingConnection(slot);
    return;
  }
  if (offset > d->fileSize) {
    // Longer than the file, the partial file is not this file's beginning: nothing is
    // asked for and the record keeps its count.
    SetStatus(index, "파일전송 에러입니다. 파일을 지우시고 다시 받으세요", 1);
    CloseAskingConnection(slot);
    return;
  }
  d->received = offset;
  d->stopState = STOP_NONE;
  d->statusTextSet = 0;
  // Both ids travel with at most 12 characters.
  UserId own = {0}, owner = {0};
  CopyText(own, 13, session ? session->ownId : "");
  CopyText(owner, 13, d->uploaderId);
  u8* p = AppendOutboundPacket(slot, PK_PEER_FILE_REQUEST_SIZE);
  if (p) {
    BuildFileRequest(p, own, owner, d->fileName, d->itemIndex, GetSpeedClass(), d->fileSize, offset);
    FlushOutboundSend(slot);
  }
  RefreshTransferTip();
}

// Renames the finished partial file to its final name, in the folder it was opened in.
// A failure is the row's status text: nothing a peer brings about opens a box inside
// the tick.
static void RenameFinished(u32 slot, u32 index, const DownloadRecord& d) {
  char from[DOWNLOAD_PATH_ROOM], to[DOWNLOAD_PATH_ROOM];
  u32 error = 2;
  if (BuildDownloadPath(from, sizeof from, connectionFolder[slot], d, 1) &&
      BuildDownloadPath(to, sizeof to, connectionFolder[slot], d, 0))
    error = RenameDownloadFile(from, to);
  if (error == 0) return;
  char text[MESSAGE_TEXT_SIZE];
  std::snprintf(text, sizeof text, "'%s%s'파일이름을 변경하는데 실패 했습니다. %d", "[Pindo-Share]-", d.fileName,
                static_cast<int>(error));
  SetStatus(index, text, 1);
}

void OnPeerFileData(u32 slot, const u8* packet, u32 room) {
  PeerFileData data;
  if (!ReadFileData(packet, room, data) || Out(slot).state != MODE_DOWNLOAD) {
    CloseAskingConnection(slot);
    return;
  }
  DownloadRecord* d = SlotDownload(slot);
  if (!d) {
    // The record is gone or belongs to another connection: this one has no business.
    SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
    CloseAskingConnection(slot);
    return;
  }
  u16 index = Out(slot).index;
  if (d->state == DS_COMPLETE) {
    // A finished record takes nothing more; its connection has served.
    CloseAskingConnection(slot);
    return;
  }
  if (d->stopState == STOP_DONE) return;
  if (d->stopState == STOP_REQUESTED) {
    SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
    d->stopState = STOP_DONE;
    return;
  }
  u32 count = data.byteCount;
  if (count > CHUNK_SIZE) {
    d->stopState = STOP_REQUESTED;
    return;
  }
  // A chunk that would carry the file past its size is refused before it is written.
  if (count > d->fileSize || d->received > d->fileSize - count) {
    SetStatus(index, "파일전송 에러입니다. 파일을 지우시고 다시 받으세요", 1);
    SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
    d->stopState = STOP_REQUESTED;
    return;
  }
  // A short chunk ends a file only at its size; before that the transfer is cut, and
  // the partial file keeps its name and what it holds, for a resume.
  if (count < CHUNK_SIZE && d->received != d->fileSize - count) {
    SendDataAck(slot);
    SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
    d->stopState = STOP_DONE;
    return;
  }
  u32 error = WriteDownloadData(slot, data.data, count, connectionFolder[slot]);
  if (error) {
    char text[128];
    WriteErrorStatusText(error, text, sizeof text);
    SetStatus(index, text, 1);
    SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
    d->stopState = STOP_REQUESTED;
    return;
  }
  if (d->state != DS_TRANSFERRING) {
    SetDownloadState(index, DS_TRANSFERRING);
    u32 now = NowMs();
    d->lastSpeedTime = d->startTime = now;
    d->startBytes = d->received;
    d->lastChargeTime = now;
    d->unitsCharged = static_cast<u32>(d->received / CREDIT_UNIT_BYTES);
    SetStatus(index, "전송중", 0);
  }
  d->received += count;
  i64 remaining = UpdateDownloadSpeed(index);
  if (remaining != 0) UpdateDownloadRowProgress(index, static_cast<u32>(remaining));
  u32 units = 0;
  if (ComputeDownloadCharge(index, &units, CHARGE_PERIODIC)) Charge(*d, units);
  if (count == CHUNK_SIZE) {
    ++Out(slot).chunksThisRound;
    return;
  }
  // The last chunk.
  SendDataAck(slot);
  SendAck(slot, 1, static_cast<u16>(count));
  SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
  units = 0;
  if (ComputeDownloadCharge(index, &units, CHARGE_FINAL)) Charge(*d, units);
  SetDownloadRowDone(index);
  SetDownloadRowStatus(index, "전송완료");
  SetDownloadState(index, DS_COMPLETE);
  d->statusTextSet = 0;
  d->stopState = STOP_DONE;
  CloseDownloadFile(slot);
  RenameFinished(slot, index, *d);
  NoteTransferEnded();
}

void SendDataAck(u32 slot) {
  if (slot >= PEER_SLOTS) return;
  u16 count = Out(slot).chunksThisRound;
  Out(slot).chunksThisRound = 0;
  if (count && IsOpen(slot)) SendAck(slot, count, CHUNK_SIZE);
}

void OnPeerCloseAck(u32 slot) { CloseAskingConnection(slot); }

void EndDownloadConnection(u32 slot, u32 index, int ownsRecord) {
  if (slot >= PEER_SLOTS) return;
  bool made = partialCreated[slot] != 0;
  partialCreated[slot] = 0;  // the mark belongs to this connection only
  if (!made || !ownsRecord || index >= MAX_DOWNLOADS || !records.downloads) return;
  // A partial file this connection's request made and that received nothing goes,
  // whatever ended the connection; one that held data before stays for the resume.
  const DownloadRecord& d = records.downloads[index];
  if (d.state == DS_FREE || d.state == DS_COMPLETE || d.received != 0) return;
  CloseDownloadFile(slot);
  char partial[DOWNLOAD_PATH_ROOM];
  if (BuildDownloadPath(partial, sizeof partial, connectionFolder[slot], d, 1)) DeleteDownloadFile(partial);
}

void OnPeerRefusal(u32 slot, const u8* packet, u32 room) {
  PeerRefusal refusal;
  DownloadRecord* d = SlotDownload(slot);
  if (!ReadRefusal(packet, room, refusal) || Out(slot).state != MODE_DOWNLOAD || !d) {
    CloseAskingConnection(slot);
    return;
  }
  char text[128];
  RefusalStatusText(refusal.refusalCode, text, sizeof text);
  SetStatus(Out(slot).index, text, 1);
  SendEmptyPeerPacket(slot, PK_PEER_CLOSE_REQUEST);
  d->stopState = STOP_DONE;
}

void StartNextWaitingDownload(const char* uploaderId) {
  int next = FindWaitingDownload(uploaderId);
  if (next < 0) return;
  // Inside the tick (a peer's close brought us here) no folder picker opens: it would
  // hold every connection. The file waits for the user's next command.
  if (tickReady == 0 && !DownloadFolderExists(settings.downloadFolder)) return;
  if (!EnsureDownloadFolder()) return;
  u32 index = static_cast<u32>(next);
  DownloadRecord& d = records.downloads[index];
  if (OpenDownloadConnection(d.uploaderIp, d.uploaderPort, static_cast<u16>(index))) {
    SetDownloadRowStatus(index, "연결중");
    SetDownloadState(index, DS_CONNECTING);
    d.statusTextSet = 0;
  } else {
    SetDownloadRowStatus(index, "다운로드수초과");
    SetDownloadState(index, DS_NO_SLOT);
    d.statusTextSet = 1;
  }
}

void StartStrandedDownloads() {
  if (!records.downloads) return;
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) {
    if (IsExiting()) return;
    DownloadRecord& d = records.downloads[i];
    if (d.state != DS_WAITING || IsUploaderBusy(i) || IsDownloadingFromPeer(d.uploaderId)) continue;
    UserId uploader;
    CopyText(uploader, d.uploaderId);
    StartNextWaitingDownload(uploader);  // the uploader's first waiting file, this one
    // Still waiting: no folder was given. No free connection: none for the others.
    if (d.state == DS_WAITING || d.state == DS_NO_SLOT) return;
  }
}

// The dispatcher's handler: 1 to take the slot's next packet, 0 to end its pass.
int HandleOutboundPacket() {
  u32 slot = peerNetwork.outboundCurrentSlot;
  const u8* p = peerNetwork.outboundCurrentPacket;
  PacketHeader head;
  if (slot >= PEER_SLOTS || !ReadPeerHeader(p, PACKET_HEADER_SIZE, head)) return 0;
  u32 room = head.length;
  switch (head.kind) {
    case PK_PEER_SEARCH_HITS: OnPeerSearchHits(slot, p, room); return 1;
    case PK_PEER_REFUSAL: OnPeerRefusal(slot, p, room); return 1;
    case PK_PEER_FILE_DATA: OnPeerFileData(slot, p, room); return 1;
    case PK_PEER_CLOSE_ACK: OnPeerCloseAck(slot); return 1;
    case PK_PEER_STATS: OnPeerStats(slot, p, room); return 1;
    case PK_PEER_FILE_TABLE_PIECE: OnPeerFileTablePiece(slot, p, room); return 1;
    case PK_PEER_FOLDER_TABLE_PIECE: OnPeerFolderTablePiece(slot, p, room); return 1;
    case PK_CLOSED: CloseAskingConnection(slot); return 0;
    case PK_CONNECTED: OnPeerConnected(slot); return 0;
    default: return 0;
  }
}

void EndOutboundPass(u32 slot) { SendDataAck(slot); }

void OnPeerConnected(u32 slot) {
  switch (Out(slot).state) {
    case MODE_DOWNLOAD: OnPeerConnectedDownload(slot); break;
    case MODE_SEARCH: OnPeerConnectedSearch(slot); break;
    case MODE_BROWSE: OnPeerConnectedBrowse(slot); break;
    default: CloseAskingConnection(slot); break;
  }
}
