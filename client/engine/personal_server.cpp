// The personal server: the inbound dispatcher and the handler of each request kind.
#include "client/engine/personal_server.h"

#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/clock.h"
#include "client/engine/credit.h"
#include "client/engine/helpers.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_inbound.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/ui_calls.h"

// Answers the requests that peers send over inbound connections. DispatchInboundPackets takes
// packets slot by slot, leaves the current one in inboundDispatch and calls its handler, which
// replies through personalServerIo. A file request opens the file and sends a first window of
// data; acknowledgements then make room for more, and a close request settles the upload's final
// state. Handlers that touch an existing upload first check that record and slot still name each
// other. The slot's chunksInFlight counter serves both data packets and table pieces.
static void SendCentral(const u8* packet, u16 length) {
  u8* p = AppendCentralPacket(length);
  if (!p) return;
  std::memcpy(p + 4, packet + 4, length - 4u);  // magic and length are written
  FlushCentralSend();
}

PersonalServerIo personalServerIo = {
    DequeueInboundPacket, PeekInboundPacketKind, KeepInboundSlotFresh, AppendInboundPacket, InboundSendRoom,
    FlushInboundSend,     CloseInboundConnection, OpenUploadFile,      ReadUploadChunk,     GetInboundUploadIndex,
    InboundChunksInFlight, RefreshTransferTip,   SendCentral,           FlushPendingSends,  EndInboundUpload,
    AdmitWaitingConnections, MarkInboundTableUnderway,
};
InboundDispatch inboundDispatch = {0, nullptr};

// Peer packet kinds and sizes.
const u16 KIND_SEARCH = 48, KIND_FILE = 49, KIND_ACK = 50, KIND_CLOSE = 51, KIND_STATS = 52, KIND_FILE_TABLE = 53,
          KIND_FOLDER_TABLE = 54;
const u16 KIND_HITS = 160, KIND_REFUSAL = 161, KIND_DATA = 162, KIND_CLOSE_ACK = 163, KIND_STATS_REPLY = 164,
          KIND_FILE_PIECE = 165, KIND_FOLDER_PIECE = 166, KIND_PROBE = 208, KIND_CLOSED = 241;
// The sizes follow from the layouts: a data packet is 8 + 1024 bytes, a table piece 12 + 1024, and
// a hit 128 for the name, 8 for the size and 2 for the index.
const u16 CHUNK = 1024, DATA_PACKET = 1032, PIECE_PACKET = 1036, HIT_SIZE = 138, HITS_HEAD = 26;
const u32 REFUSE_NOT_AVAILABLE_CODE = 2, REFUSE_BUSY_CODE = 0xFFFFFF, REFUSE_STOPPED_CODE = 0x1000000;

// The Get and Put helpers work byte by byte, low byte first, so neither alignment nor the host's
// byte order matters: bytes 34 12 read as 0x1234.
static u16 Get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
static u32 Get32(const u8* p) { return Get16(p) | static_cast<u32>(Get16(p + 2)) << 16; }
static u64 Get64(const u8* p) { return Get32(p) | static_cast<u64>(Get32(p + 4)) << 32; }
static void Put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
static void Put32(u8* p, u32 v) {
  Put16(p, static_cast<u16>(v));
  Put16(p + 2, static_cast<u16>(v >> 16));
}
static void Put64(u8* p, u64 v) {
  Put32(p, static_cast<u32>(v));
  Put32(p + 4, static_cast<u32>(v >> 32));
}

static u32 Slot() { return inboundDispatch.slot; }
static const u8* Packet() { return inboundDispatch.packet; }
static u16 PacketLength() { return Get16(Packet() + 2); }
static void CloseSlot() { personalServerIo.close(Slot()); }

// A reply of `length` bytes with its kind, zero-filled; null when it cannot be queued.
static u8* StartReply(u16 length, u16 kind) {
  u8* p = personalServerIo.append(Slot(), length);
  if (!p) return nullptr;
  // The first four bytes stay as append left them. The rest is cleared so that what a handler does
  // not fill, such as the tail of a short data packet, goes out as zeros.
  std::memset(p + 4, 0, length - 4u);
  Put16(p + 4, kind);
  return p;
}
static void SendReply() { personalServerIo.flush(Slot()); }

// The code is one of the REFUSE values or an error returned by opening or reading the file. A
// refusal that cannot be queued is dropped.
static void Refuse(u32 code) {
  if (u8* p = StartReply(10, KIND_REFUSAL)) {
    Put32(p + 6, code);
    SendReply();
  }
}

// Bytes each connection's upload has sent: its resume offset and every data packet
// since. An acknowledgement counts no more than that.
static u64 connectionSent[63];

// Returns a reference so that callers change the slot's own counter; the static stands in when
// there is none, which spares them a null check.
static u16& Chunks() {
  static u16 none = 0;
  u16* c = personalServerIo.chunksInFlight(Slot());
  return c ? *c : none;
}

int UploadTiedTo(u32 index, u32 slot) {
  return records.uploads && index < MAX_UPLOADS && records.uploads[index].state != US_FREE &&
         records.uploads[index].inboundSlot == slot;
}

void EndSlotUpload(u32 slot, u32 index) {
  if (!UploadTiedTo(index, slot)) return;
  UploadRecord& r = records.uploads[index];
  r.inboundSlot = NONE_INDEX;
  if (r.state != US_COMPLETE) {
    SetUploadState(index, US_DISCONNECTED);
    SetUploadRowStatus(index, "접속끊김");
    ShowStoppedUploadRow(index);
  }
}

void CloseUploadConnection(u32 index) {
  if (!records.uploads || index >= MAX_UPLOADS) return;
  u32 slot = records.uploads[index].inboundSlot;
  // Both directions must agree before the close: if the slot has taken another record since,
  // closing it would end that other upload.
  if (slot < 63 && personalServerIo.uploadIndex(slot) == index) personalServerIo.close(slot);
  records.uploads[index].inboundSlot = NONE_INDEX;
}

// The record the current slot carries; null when the slot carries none, or when its
// record has been freed or has gone to another connection since.
static UploadRecord* SlotUpload(u16* index) {
  *index = personalServerIo.uploadIndex(Slot());
  return UploadTiedTo(*index, Slot()) ? &records.uploads[*index] : nullptr;
}

// Common start of the request handlers: not serving, or a packet of another size,
// closes the connection.
static int RequestAccepted(u16 size) {
  // The exact size check is what lets the handlers read fixed offsets without further length
  // tests.
  if (peerNetwork.notServing == 1 || PacketLength() != size) {
    CloseSlot();
    return 0;
  }
  return 1;
}

// Appends the next data packet of the upload; 0, or the file's error code. Nothing is
// read while the send buffer has no room for a whole packet (the window refills
// once the socket has taken the bytes and the requester acknowledges them).
static u32 SendDataPacket(int* sentOne) {
  *sentOne = 0;
  if (personalServerIo.sendRoom(Slot()) < DATA_PACKET) return 0;
  u8 buffer[CHUNK];
  u32 count = 0;
  u32 e = personalServerIo.readChunk(Slot(), buffer, &count);
  if (e) return e;
  if (count > CHUNK) count = CHUNK;
  u8* p = StartReply(DATA_PACKET, KIND_DATA);
  if (!p) return 0;
  Put16(p + 6, static_cast<u16>(count));
  std::memcpy(p + 8, buffer, count);
  *sentOne = 1;
  if (Slot() < 63) connectionSent[Slot()] += count;
  u16& chunks = Chunks();
  if (count < CHUNK)
    chunks = CHUNKS_DONE;
  else
    ++chunks;
  return 0;
}

// Sends while fewer than `window` packets are in flight; 0 or a read error. The
// packets are appended and go out in one send.
static u32 FillWindow(u16 window) {
  u32 e = 0;
  int any = 0;
  // A window of 0 sends nothing, and a finished upload stays finished whatever the window is.
  while (Chunks() != CHUNKS_DONE && Chunks() < window) {
    int sent = 0;
    e = SendDataPacket(&sent);
    if (e || !sent) break;
    any = 1;
  }
  // Packets queued before a read error are still flushed, so the caller's refusal follows them.
  if (any) SendReply();
  return e;
}

// The most a request's answer puts into the send buffer before it can wait for the
// next pass: a request waits in its connection until that much room is free.
static u32 ReplyRoom(u16 kind) {
  switch (kind) {
    // Room for a full answer of ten hits: 26 + 138 * 10 = 1406 bytes.
    case KIND_SEARCH: return HITS_HEAD + HIT_SIZE * 10;
    case KIND_FILE:
    case KIND_ACK: return DATA_PACKET;  // at least one data packet, or the refusal
    case KIND_CLOSE: return 6;
    case KIND_STATS: return 22;
    case KIND_FILE_TABLE:
    case KIND_FOLDER_TABLE: return PIECE_PACKET;
    // With 0 needed, the other kinds never wait for room.
    default: return 0;
  }
}

// These are the requests whose answers read the share index. Acknowledgements and close requests
// work on the upload record, so running uploads go on during a scan, unless a held request is
// ahead of them on the same slot.
static bool HeldDuringScan(u16 kind) {
  return kind == KIND_SEARCH || kind == KIND_FILE || kind == KIND_STATS || kind == KIND_FILE_TABLE ||
         kind == KIND_FOLDER_TABLE;
}

void DispatchInboundPackets() {
  PersonalServerIo& io = personalServerIo;
  if (io.flushPending) io.flushPending();  // bytes a full socket refused go out first
  for (u32 slot = 0; slot < 63; ++slot) {
    for (;;) {
      u16 next = io.peekKind(slot);
      if (shareScanRunning && HeldDuringScan(next)) {
        io.keepFresh(slot);  // the held request does not count towards the idle limit
        break;
      }
      // An answer that does not fit waits until the socket has taken enough; the
      // request stays at the head of its connection (the idle limit still counts).
      if (next && io.sendRoom(slot) < ReplyRoom(next)) break;
      u8* p = io.dequeue(slot);
      if (!p) break;
      inboundDispatch.slot = slot;
      inboundDispatch.packet = p;
      u16 kind = Get16(p + 4);
      bool again = true;
      switch (kind) {
        case KIND_SEARCH: OnPeerSearchRequest(); break;
        case KIND_FILE: OnPeerFileRequest(); break;
        case KIND_ACK: OnPeerDataAck(); break;
        case KIND_CLOSE: OnPeerCloseRequest(); break;
        case KIND_STATS: OnPeerStatsRequest(); break;
        case KIND_FILE_TABLE: OnPeerFileTableRequest(); break;
        case KIND_FOLDER_TABLE: OnPeerFolderTableRequest(); break;
        case KIND_PROBE: OnReachabilityProbe(); again = false; break;
        case KIND_CLOSED: io.close(slot); again = false; break;
        default: again = false; break;
      }
      if (!again) break;
    }
  }
  if (io.admitWaiting) io.admitWaiting();
}

void OnReachabilityProbe() {
  if (PacketLength() != 10) {
    CloseSlot();
    return;
  }
  // The echo carries back the 32-bit value from the probe and goes over the central link, not over
  // the probed connection. While serving, the probe is simply closed.
  if (peerNetwork.notServing == 1) {
    u8 echo[PK_REACHABILITY_ECHO_SIZE] = {};
    Put16(echo, PACKET_MAGIC);
    Put16(echo + 2, PK_REACHABILITY_ECHO_SIZE);
    FillReachabilityEcho(echo, Get32(Packet() + 6));
    personalServerIo.sendCentral(echo, PK_REACHABILITY_ECHO_SIZE);
    return;  // the central server closes the connection
  }
  CloseSlot();
}

void OnPeerSearchRequest() {
  if (!RequestAccepted(142)) return;
  u8* p = inboundDispatch.packet;
  // The word occupies bytes 8 to 135 and the filter 136 to 141. Ending both in place keeps the
  // text functions inside the packet even if the peer sent no terminator.
  p[135] = 0;
  p[141] = 0;
  const char* word = reinterpret_cast<const char*>(p + 8);
  const char* filter = reinterpret_cast<const char*>(p + 136);
  int position = Get16(p + 6);
  int hits[10];
  int n = 0;
  while (n < 10) {
    int i = FindNextShareMatch(word, filter, position);
    if (i < 0) break;
    hits[n++] = i;
    // Resuming one past the hit keeps the same file from being found twice.
    position = i + 1;
  }
  // Ten hits may leave more behind, so the peer gets the place to continue: a tenth hit at index
  // 41 gives 42. Fewer than ten means the search reached the end, reported as 0xFFFF.
  u16 nextIndex = n == 10 ? static_cast<u16>(position) : 0xFFFF;
  // Without hits the reply stops after the fixed fields and leaves out the owner id; three hits
  // take 26 + 138 * 3 = 440 bytes.
  u16 length = n == 0 ? 12 : static_cast<u16>(HITS_HEAD + HIT_SIZE * n);
  u8* r = StartReply(length, KIND_HITS);
  if (!r) return;
  Put16(r + 6, static_cast<u16>(n));
  Put16(r + 8, nextIndex);
  Put16(r + 10, static_cast<u16>(settings.adultContent));
  if (n > 0) {
    CopyText(reinterpret_cast<char*>(r + 12), USER_ID_SIZE, session ? session->ownId : "");
    for (int k = 0; k < n; ++k) {
      u8* h = r + HITS_HEAD + HIT_SIZE * k;
      const ShareFileRecord& f = shareIndex.files[hits[k]];
      CopyText(reinterpret_cast<char*>(h), 128, f.fileName);
      Put64(h + 128, f.fileSize);
      // This is the position in the share index, the same numbering that a file request uses for
      // its item.
      Put16(h + 136, static_cast<u16>(hits[k]));
    }
  }
  SendReply();
}

void OnPeerFileRequest() {
  if (!RequestAccepted(182)) return;
  u8* p = inboundDispatch.packet;
  p[18] = 0;
  p[32] = 0;
  p[161] = 0;
  const char* requester = reinterpret_cast<const char*>(p + 6);
  const char* owner = reinterpret_cast<const char*>(p + 20);
  const char* name = reinterpret_cast<const char*>(p + 34);
  u16 item = Get16(p + 162);
  u16 speedClass = Get16(p + 164);
  u64 fileSize = Get64(p + 166);
  u64 resume = Get64(p + 174);

  // A connection that takes another file ends the upload it carried, as its close would.
  u16 earlier = personalServerIo.uploadIndex(Slot());
  if (earlier != NONE_INDEX) {
    EndSlotUpload(Slot(), earlier);
    if (personalServerIo.endUpload) personalServerIo.endUpload(Slot());
  }

  if (item >= shareIndex.fileCount) return Refuse(REFUSE_NOT_AVAILABLE_CODE);
  const ShareFileRecord& f = shareIndex.files[item];
  if (std::strcmp(name, f.fileName) != 0) return Refuse(REFUSE_NOT_AVAILABLE_CODE);
  if (fileSize != f.fileSize) return Refuse(REFUSE_NOT_AVAILABLE_CODE);
  if (resume > fileSize) return Refuse(REFUSE_NOT_AVAILABLE_CODE);
  if (std::strcmp(owner, session ? session->ownId : "") != 0) return Refuse(REFUSE_NOT_AVAILABLE_CODE);
  const char* folder = GetShareItemFolderPath(item);
  if (!folder) return Refuse(REFUSE_NOT_AVAILABLE_CODE);
  if (peerNetwork.uploadsOpen >= settings.uploadLimit) return Refuse(REFUSE_BUSY_CODE);
  int reuse = -1;
  if (!FindUploadRecord(requester, item, &reuse)) return Refuse(REFUSE_BUSY_CODE);

  int u;
  if (reuse >= 0) CloseUploadConnection(static_cast<u32>(reuse));  // the record leaves its old connection
  if (reuse >= 0 && ReuseUploadRecord(static_cast<u32>(reuse), item)) {
    u = reuse;
    SetUploadRowStatus(static_cast<u32>(u), "연결중");
  } else {
    u = AddUploadRecord(item, requester);
    if (u < 0) {
      PurgeOneFinishedUpload();
      u = AddUploadRecord(item, requester);
    }
    if (u < 0) {
      // Shown from the message loop, not inside the tick, and once while it stands.
      ShowMessageAfterTick(POSTED_BOX_UPLOADS_FULL, "경고", "전송중인 파일이 너무 많습니다.");
      return;
    }
    char sizeText[THOUSANDS_TEXT_SIZE];
    FormatThousands(sizeText, f.fileSize);
    AddUploadRow(static_cast<u32>(u), requester, f.fileName, sizeText);
  }
  records.uploads[u].inboundSlot = static_cast<u16>(Slot());

  u32 e = personalServerIo.openFile(Slot(), folder, f.fileName, resume, static_cast<u16>(u));
  if (e) {
    Refuse(e);
    SetUploadState(static_cast<u32>(u), US_DISCONNECTED);
    return;
  }
  u16 window = (speedClass == SPEED_REDUCED || speedClass == SPEED_LOWEST) ? SLOW_WINDOW : CHUNK_WINDOW;
  if (Slot() < 63) connectionSent[Slot()] = resume;
  e = FillWindow(window);
  if (e) {
    Refuse(e);
    SetUploadState(static_cast<u32>(u), US_DISCONNECTED);
    return;
  }
  personalServerIo.refreshTip();
  UploadRecord& r = records.uploads[u];
  r.sent = resume;
  r.lastSpeedTime = NowMs();
  r.startTime = r.lastSpeedTime;
  r.startBytes = r.sent;
  r.lastCreditTime = NowMs();
  r.unitsCredited = static_cast<u32>(resume / CREDIT_UNIT_BYTES);
  r.creditReports = 0;
  r.stopState = STOP_NONE;
}

void OnPeerDataAck() {
  if (!RequestAccepted(12)) return;
  u16 u;
  UploadRecord* r = SlotUpload(&u);
  if (!r) {
    CloseSlot();
    return;
  }
  if (r->stopState == STOP_DONE) return;
  if (r->stopState == STOP_REQUESTED) {
    Refuse(REFUSE_STOPPED_CODE);
    r->stopState = STOP_DONE;
    return;
  }
  u16 chunkCount = Get16(Packet() + 6);
  u16 chunkSize = Get16(Packet() + 8);
  u16 speedClass = Get16(Packet() + 10);
  u16& chunks = Chunks();
  if (chunkSize > CHUNK || (chunkSize < CHUNK && chunks != CHUNKS_DONE)) {
    r->stopState = STOP_REQUESTED;
    return;
  }
  // Counted up to what this connection has sent, never beyond.
  u64 claimed = static_cast<u64>(chunkCount) * chunkSize;
  u64 limit = Slot() < 63 ? connectionSent[Slot()] : r->sent;
  if (r->sent < limit) r->sent += claimed < limit - r->sent ? claimed : limit - r->sent;
  if (chunks == CHUNKS_DONE) return;
  if (r->state != US_TRANSFERRING) {
    SetUploadState(u, US_TRANSFERRING);
    SetUploadRowStatus(u, "전송중");
  }
  i64 remaining = UpdateUploadSpeed(u);
  if (remaining != 0) UpdateUploadRowProgress(u, static_cast<u32>(remaining));
  u16 window = CHUNK_WINDOW;
  switch (GetUploadPaymentState(u)) {
    case PAY_OK: break;
    case PAY_LATE: window = LATE_WINDOW; break;
    case PAY_INVALID: window = 0; break;
    default:
      r->stopState = STOP_REQUESTED;
      return;
  }
  if ((speedClass == SPEED_REDUCED || speedClass == SPEED_LOWEST) && window > SLOW_WINDOW) window = SLOW_WINDOW;
  if (chunkCount <= chunks) chunks = static_cast<u16>(chunks - chunkCount);
  u32 e = FillWindow(window);
  if (e) {
    Refuse(e);
    r->stopState = STOP_DONE;
  }
}

void OnPeerCloseRequest() {
  if (!RequestAccepted(6)) return;
  u16 u;
  UploadRecord* r = SlotUpload(&u);
  if (!r) {
    CloseSlot();
    return;
  }
  if (r->sent == r->fileSize) {
    SetUploadState(u, US_COMPLETE);
    SetUploadRowStatus(u, "전송완료");
    SetUploadRowDone(u);
  } else {
    SetUploadState(u, US_DISCONNECTED);
    SetUploadRowStatus(u, "접속끊김");
    ShowStoppedUploadRow(u);
  }
  Chunks() = CHUNKS_DONE;
  if (StartReply(6, KIND_CLOSE_ACK)) SendReply();
}

void OnPeerStatsRequest() {
  if (!RequestAccepted(6)) return;
  u8* r = StartReply(22, KIND_STATS_REPLY);
  if (!r) return;
  Put32(r + 6, shareIndex.fileCount);
  Put32(r + 10, shareIndex.folderCount);
  // The packed sizes are the ones SendTable cuts its pieces by.
  Put32(r + 14, shareIndex.packedFileTableSize);
  Put32(r + 18, shareIndex.packedFolderTableSize);
  SendReply();
}

// Sends the piece of the table at `offset`; 0 when it could not be queued.
static int SendPiece(u16 kind, const u8* table, u32 size, u32 offset) {
  if (personalServerIo.sendRoom(Slot()) < PIECE_PACKET) return 0;
  u8* r = StartReply(PIECE_PACKET, kind);
  if (!r) return 0;
  // The caller keeps offset at or below size, otherwise the subtraction would wrap. A table of
  // 2500 bytes gives pieces of 1024, 1024 and 452.
  u32 count = size - offset < CHUNK ? size - offset : CHUNK;
  Put16(r + 6, static_cast<u16>(count));
  Put32(r + 8, offset);
  if (count) std::memcpy(r + 12, table + offset, count);
  SendReply();
  return 1;
}

static void SendTable(u16 kind, const u8* table, u32 size) {
  if (!RequestAccepted(8)) return;
  u16 mode = Get16(Packet() + 6);
  u16& counter = Chunks();
  if (mode == 0) {
    counter = 0;
    for (u32 offset = 0; offset < TABLE_BURST_END && offset <= size; offset += CHUNK) {
      if (!SendPiece(kind, table, size, offset)) break;
      ++counter;
    }
  } else {
    u32 offset = static_cast<u32>(counter) * CHUNK;
    if (offset <= size && SendPiece(kind, table, size, offset)) ++counter;
  }
  // Pieces left to ask for: the connection keeps its place meanwhile.
  if (personalServerIo.markTableUnderway)
    personalServerIo.markTableUnderway(Slot(), static_cast<u32>(counter) * CHUNK <= size ? 1 : 0);
}

void OnPeerFileTableRequest() {
  SendTable(KIND_FILE_PIECE, shareIndex.packedFileTable, shareIndex.packedFileTableSize);
}

void OnPeerFolderTableRequest() {
  SendTable(KIND_FOLDER_PIECE, shareIndex.packedFolderTable, shareIndex.packedFolderTableSize);
}

void SendServerModeInfo() {
  // Built as a whole packet, header included, because that is what sendCentral expects.
  u8 packet[PK_SERVER_INFO_SIZE] = {};
  Put16(packet, PACKET_MAGIC);
  Put16(packet + 2, PK_SERVER_INFO_SIZE);
  FillServerInfo(packet, shareIndex.fileCount, GetShareTotalGigabytes(), static_cast<u16>(settings.adultContent),
                 settings.serverTitle, static_cast<u16>(settings.serverCategory));
  personalServerIo.sendCentral(packet, PK_SERVER_INFO_SIZE);
}
