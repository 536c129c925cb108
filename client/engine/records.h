// Download and upload records: two fixed tables with their states.
#pragma once
#include <cstddef>

#include "client/engine/types.h"

const u32 MAX_DOWNLOADS = 1024;
const u32 MAX_UPLOADS = 256;

enum DownloadState : u16 {
  DS_FREE = 0, DS_CONNECTING = 1, DS_NO_SLOT = 2, DS_STOPPED = 3,
  DS_TRANSFERRING = 4, DS_COMPLETE = 5, DS_WAITING = 6,
};
enum UploadState : u16 {
  US_FREE = 0, US_CONNECTING = 1, US_DISCONNECTED = 3, US_TRANSFERRING = 4, US_COMPLETE = 5,
};
enum StopState : u16 { STOP_NONE = 0, STOP_REQUESTED = 1, STOP_DONE = 2 };

#pragma pack(push, 1)
struct DownloadRecord {
  u16 state;
  UserId uploaderId;
  char subfolder[128];
  char fileName[128];
  u64 fileSize;
  u64 received;
  u32 uploaderIp;
  u16 uploaderPort;
  u16 itemIndex;
  u32 speed;
  u32 lastSpeedTime;
  u64 startBytes;
  u32 startTime;
  u16 stopState;
  u16 statusTextSet;
  u32 lastChargeTime;
  u32 unitsCharged;
};

struct UploadRecord {
  u16 state;
  UserId downloaderId;
  char fileName[128];
  u64 fileSize;
  u64 sent;
  u16 stopState;
  u16 itemIndex;
  u32 speed;
  u32 lastSpeedTime;
  u64 startBytes;
  u32 startTime;
  u32 lastCreditTime;
  u32 unitsCredited;
  u32 creditReports;
  // 1 once the payment watch found the downloader not paying; cleared when the
  // record starts a new transfer.
  u32 nonPaying;
  // The inbound connection that carries the upload (0xFFFF: none). The slot's index
  // names the record too; a record belongs to a connection only when both agree.
  u16 inboundSlot;
  u8 padding[6];  // the table's 64-bit fields stay aligned
};
#pragma pack(pop)
static_assert(sizeof(DownloadRecord) == 328, "DownloadRecord is stored as 328 bytes");
static_assert(sizeof(UploadRecord) == 208, "UploadRecord is 208 bytes");

// The stored layout of a download record in the settings file.
static_assert(offsetof(DownloadRecord, uploaderId) == 2, "");
static_assert(offsetof(DownloadRecord, subfolder) == 16, "");
static_assert(offsetof(DownloadRecord, fileName) == 144, "");
static_assert(offsetof(DownloadRecord, fileSize) == 272, "");
static_assert(offsetof(DownloadRecord, received) == 280, "");
static_assert(offsetof(DownloadRecord, uploaderIp) == 288, "");
static_assert(offsetof(DownloadRecord, uploaderPort) == 292, "");
static_assert(offsetof(DownloadRecord, itemIndex) == 294, "");
static_assert(offsetof(DownloadRecord, speed) == 296, "");
static_assert(offsetof(DownloadRecord, lastSpeedTime) == 300, "");
static_assert(offsetof(DownloadRecord, startBytes) == 304, "");
static_assert(offsetof(DownloadRecord, startTime) == 312, "");
static_assert(offsetof(DownloadRecord, stopState) == 316, "");
static_assert(offsetof(DownloadRecord, statusTextSet) == 318, "");
static_assert(offsetof(DownloadRecord, lastChargeTime) == 320, "");
static_assert(offsetof(DownloadRecord, unitsCharged) == 324, "");

struct RecordTables {
  DownloadRecord* downloads;
  u32 downloadCount;
  UploadRecord* uploads;
  u32 uploadCount;
  // The outgoing slot that carries each download record, plus one; 0 for none. The
  // slot's index names the record and the record names the slot, so a connection
  // acts only on the record it still owns.
  u16 downloadSlots[MAX_DOWNLOADS];
};
extern RecordTables records;

// Download records. Indexes are record indexes (0..1023); -1 stands for none.
int AddDownloadRecord(u32 slot, u32 resultIndex, const char* subfolder);
// Frees the record; an outgoing connection that still carries it is closed first.
int RemoveDownloadRecord(u32 index);
int SetDownloadState(u32 index, u16 state);
// At most once per 1000 ms: refreshes speed; the remaining seconds, -1 when unknown,
// 0 when nothing was updated.
i64 UpdateDownloadSpeed(u32 index);
int FindDownloadRecord(const char* fileName, const char* subfolder);
int IsUploaderBusy(u32 index);
int FindWaitingDownload(const char* uploaderId);
void PurgeOneCompletedDownload();
void PurgeCompletedDownloads();
// The tie between a download record and the outgoing slot that carries it (set by
// the transport when it opens and closes download connections).
const u16 NO_DOWNLOAD_SLOT = 0xFFFF;
void BindDownloadSlot(u32 index, u32 slot);
// Unties the record only from this slot.
void UnbindDownloadSlot(u32 index, u32 slot);
u16 DownloadSlotOf(u32 index);
// The record is in use and carried by this slot.
int SlotOwnsDownload(u32 slot, u32 index);

// Upload records (0..255).
int AddUploadRecord(u32 item, const char* requesterId);
// Takes a finished record of the same requester and file for a new request of
// share item `item`: state US_CONNECTING, the item index and the stop and payment
// marks set afresh. 1, or 0 when the record is free or out of range.
int ReuseUploadRecord(u32 index, u32 item);
// Closes the connection that still carries the record before freeing it.
int RemoveUploadRecord(u32 index);
int SetUploadState(u32 index, u16 state);
i64 UpdateUploadSpeed(u32 index);
// The rows of transfers that received or sent nothing for a second or more: their
// speed worked out again and their figures written, as a data packet does.
void RefreshStalledTransferRows();
// The row of a transfer whose connection ended short: its bytes and percentage as the
// record holds them, speed 0 and no time left.
void ShowStoppedDownloadRow(u32 index);
void ShowStoppedUploadRow(u32 index);
// 0: the requester already has an upload running. 1: out is the reusable record, or -1.
int FindUploadRecord(const char* requesterId, u32 item, int* out);
void PurgeOneFinishedUpload();
void PurgeFinishedUploads();
