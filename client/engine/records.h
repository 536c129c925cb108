// Download and upload records: two fixed tables with their states.
#pragma once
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
};
#pragma pack(pop)
static_assert(sizeof(DownloadRecord) == 328, "DownloadRecord is stored as 328 bytes");
static_assert(sizeof(UploadRecord) == 196, "UploadRecord is 196 bytes");

struct RecordTables {
  DownloadRecord* downloads;
  u32 downloadCount;
  UploadRecord* uploads;
  u32 uploadCount;
};
extern RecordTables records;
