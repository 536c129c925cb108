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

enum ServerCategory : u16 {
  CAT_VIDEO = 0, CAT_IMAGE = 1, CAT_MUSIC = 2, CAT_UTILITY = 3, CAT_GAME = 4, CAT_DOCUMENT = 5, CAT_OTHER = 6,
};
extern const char SERVER_CATEGORY_NAMES[SERVER_CATEGORY_COUNT][10];

// Empties the rows and the category counts before the list is fetched anew.
void ClearServerRows();
int AddServerRow(u8 flag, u16 category, u16 fileCount, u32 totalSizeGb, const char* ownerId, const char* title,
                 const char* openTime);
void ClearServerRowMarks();
int IsServerListed(const char* id);
// Entry index; -1 when the id is already a friend or has 13 characters or more;
// -2 when every entry is in use.
int AddFriend(const char* id);
void PushIdHistory(const char* id);
extern UserId* idHistory;
extern UserId* friendList;

// The category list's texts: row 0 "전체서버(%d)", row c + 1 the name and count of c.
const size_t CATEGORY_TEXT_ROOM = 32;
void FormatCategoryText(char* out, size_t room, int row);
// The texts of a server list page's entry as the list shows them.
void FormatOpenTime(char* out, size_t room, u8 month, u8 day, u8 hour, u8 minute);
void FormatSizeGb(char* out, size_t room, u32 totalSizeGb);

// Handler of kind 133, the current central packet: rows, then the next page or the end.
void OnCentralServerListPage();
void FillCategoryList();
void UpdateFriendIcons();
void SetFriendIcon(const char* id, int image);
