// Server list rows with their category counts, the friend list and the id history.
#include "client/engine/server_list.h"

#include <cstring>

const char SERVER_CATEGORY_NAMES[SERVER_CATEGORY_COUNT][10] = {"동영상", "이미지", "음악",  "유틸리티",
                                                                "게임",   "문서",   "기타"};

// Copies at most `chars` characters of a received text and forces the NUL after them.
static void CopyBounded(char* out, const char* in, size_t chars) {
  size_t n = 0;
  if (in)
    while (n < chars && in[n]) ++n;
  std::memcpy(out, in, n);
  out[n] = 0;
}

void ClearServerRows() {
  serverList.rowCount = 0;
  for (u32& c : serverList.categoryCounts) c = 0;
}

int AddServerRow(u8 flag, u16 category, u16 fileCount, u32 totalSizeGb, const char* ownerId, const char* title,
                 const char* openTime) {
  if (!serverList.rows || serverList.rowCount >= MAX_SERVER_ROWS || category >= SERVER_CATEGORY_COUNT) return 0;
  ServerRow& r = serverList.rows[serverList.rowCount];
  std::memset(&r, 0, sizeof r);
  r.flag = flag;
  r.filterMark = 0;
  r.category = category;
  r.fileCount = fileCount;
  r.totalSizeGb = totalSizeGb;
  CopyBounded(r.ownerId, ownerId, 12);
  CopyBounded(r.title, title, 50);
  CopyBounded(r.openTime, openTime, 11);
  ++serverList.categoryCounts[category];
  ++serverList.rowCount;
  return 1;
}

void ClearServerRowMarks() {
  for (u32 i = 0; i < serverList.rowCount; ++i) serverList.rows[i].filterMark = 0;
}

int IsServerListed(const char* id) {
  for (u32 i = 0; i < serverList.rowCount; ++i)
    if (!std::strcmp(serverList.rows[i].ownerId, id)) return 1;
  return 0;
}

int AddFriend(const char* id) {
  if (std::strlen(id) >= 13) return -1;
  for (u32 i = 0; i < MAX_FRIENDS; ++i)
    if (!std::strcmp(friendList[i], id)) return -1;
  for (u32 i = 0; i < MAX_FRIENDS; ++i)
    if (!friendList[i][0]) {
      std::memset(friendList[i], 0, USER_ID_SIZE);
      std::memcpy(friendList[i], id, std::strlen(id));
      return static_cast<int>(i);
    }
  return -2;
}

void PushIdHistory(const char* id) {
  if (std::strlen(id) > 12) return;
  UserId fresh[ID_HISTORY_SIZE];
  std::memset(fresh, 0, sizeof fresh);
  std::memcpy(fresh[0], id, std::strlen(id));
  u32 n = 1;
  for (u32 i = 0; i < ID_HISTORY_SIZE && n < ID_HISTORY_SIZE; ++i) {
    if (!std::strcmp(idHistory[i], id)) continue;
    std::memcpy(fresh[n++], idHistory[i], USER_ID_SIZE);
  }
  std::memcpy(idHistory, fresh, sizeof fresh);
}
