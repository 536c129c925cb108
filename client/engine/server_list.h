// Server list rows and category counts, friends and the id history.
#pragma once
#include "client/engine/types.h"

const u32 MAX_SERVER_ROWS = 40960;
const u32 MAX_FRIENDS = 512;
const u32 ID_HISTORY_SIZE = 20;
const u32 SERVER_CATEGORY_COUNT = 7;

#pragma pack(push, 1)
struct ServerRow {
  u8 flag;
  u8 filterMark;
  u16 category;
  u16 fileCount;
  u32 totalSizeGb;
  UserId ownerId;
  char title[52];
  char openTime[12];
};
#pragma pack(pop)

struct ServerList {
  ServerRow* rows;
  u32 rowCount;
  u32 categoryCounts[SERVER_CATEGORY_COUNT];
};
extern ServerList serverList;
extern UserId* idHistory;
extern UserId* friendList;
