// The personal server: answers the peers on the inbound connections (searches,
// statistics, table pieces, uploads under a window) and the central server's
// reachability probe; reports the share index to the central server. Plain C++:
// the peer network is reached through personalServerIo.
#pragma once
#include "client/engine/types.h"

const u16 CHUNK_WINDOW = 62;
const u16 LATE_WINDOW = 3;
const u16 SLOW_WINDOW = 1;
const u32 TABLE_BURST_END = 62 * 1024;  // a burst stops below this offset
const u16 CHUNKS_DONE = 0xFFFF;         // chunksInFlight once the last data packet went

// The peer network's inbound routines and the central link as the personal server
// uses them. Bound to the real routines; tests put their own in.
struct PersonalServerIo {
  u8* (*dequeue)(u32 slot);
  // Kind of the slot's next whole packet, 0 when none is complete.
  u16 (*peekKind)(u32 slot);
  // A packet left waiting in a slot keeps the slot's activity time fresh.
  void (*keepFresh)(u32 slot);
  u8* (*append)(u32 slot, u16 length);
  u32 (*sendRoom)(u32 slot);
  void (*flush)(u32 slot);
  int (*close)(u32 slot);
  u32 (*openFile)(u32 slot, const char* folder, const char* name, u64 offset, u16 uploadIndex);
  u32 (*readChunk)(u32 slot, u8* buffer, u32* count);
  u16 (*uploadIndex)(u32 slot);
  // The slot's chunksInFlight field.
  u16* (*chunksInFlight)(u32 slot);
  void (*refreshTip)();
  // Queues a whole packet on the central link and flushes it.
  void (*sendCentral)(const u8* packet, u16 length);
  // Sends what the slots' send buffers still hold (before each pass).
  void (*flushPending)();
  // The slot stops carrying its upload but stays open (it takes another file): its
  // file is closed and it is no longer counted as uploading.
  void (*endUpload)(u32 slot);
  // After each pass: connections that wait for a place get one.
  void (*admitWaiting)();
  // A table is being sent piece by piece (1) or has been sent whole (0).
  void (*markTableUnderway)(u32 slot, int underway);
};
extern PersonalServerIo personalServerIo;

void DispatchInboundPackets();

// An upload record and the inbound connection that carries it are tied both ways:
// the slot's index names the record and the record's inboundSlot names the slot.
// 1 when record `index` is in use and tied to `slot`.
int UploadTiedTo(u32 index, u32 slot);
// The slot's upload ends as its connection's close ends it: a record still tied to
// the slot that is not complete becomes disconnected ("접속끊김"); the tie is undone.
void EndSlotUpload(u32 slot, u32 index);
// Before a record is freed or goes to another connection: the connection that still
// carries it is closed.
void CloseUploadConnection(u32 index);

// The handlers read the dispatcher's current slot and packet.
struct InboundDispatch {
  u32 slot;
  u8* packet;
};
extern InboundDispatch inboundDispatch;

void OnReachabilityProbe();
void OnPeerSearchRequest();
void OnPeerFileRequest();
void OnPeerDataAck();
void OnPeerCloseRequest();
void OnPeerStatsRequest();
void OnPeerFileTableRequest();
void OnPeerFolderTableRequest();

// Kind 194 to the central server: the share index's file count and size, the adult
// flag, the server title and category.
void SendServerModeInfo();
