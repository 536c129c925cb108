// The eight result slots of the search and browse tabs, with their record arrays.
#pragma once
#include "client/engine/share_index.h"
#include "client/engine/types.h"

// Lays out the state behind the search and browse tabs: who the results belong to, the records
// with their capacity and count, and, for a browse, the folders and the two received tables.
const u32 RESULT_SLOT_COUNT = 8;
const u32 FIRST_RESULT_TAB = 5;

enum ResultSlotMode : u32 { RS_SEARCH = 0, RS_BROWSE = 1 };
enum BrowseState : u16 { BS_RECEIVING = 0, BS_ENDED = 1, BS_NO_SERVER = 2 };

struct ResultRecord {
  UserId ownerId;
  char fileName[128];
  char ext[6];
  u64 fileSize;
  // For a search hit this is the ping in milliseconds.
  u32 folderOrPing;
  u16 itemIndex;
  u32 ownerIp;
  u16 ownerPort;
  u8 mark;
  u8 ownerFlag;
  u16 iconIndex;
};

struct ResultSlot {
  u32 tabNumber;
  u32 mode;
  UserId ownerId;
  // The low byte is handed on as the owner flag when a browse's file table is unpacked.
  u16 serverFlags;
  u16 browseState;
  u32 folderRowCount;
  ResultRecord* records;
  u32 recordCapacity;
  u32 recordCount;
  FolderRecord* folderRecords;
  u32 folderCapacity;
  u32 folderRecordCount;
  u8* fileTableBuffer;
  u32 fileTableSize;
  u8* folderTableBuffer;
  u32 folderTableSize;
};
extern ResultSlot resultSlots[RESULT_SLOT_COUNT];
