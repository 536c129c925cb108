// Server list rows with their category counts, the friend list and the id history.
#include "client/engine/server_list.h"
#include "client/engine/settings.h"

#include <cstdio>
#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/central_packets.h"
#include "client/engine/helpers.h"
#include "client/engine/session.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"

// Turns the central server's list pages into stored rows, category counts and list view rows, and
// keeps the friend list and the id history. Each page that is taken in full leads to the next
// request, first within its partition and then to the next one. The last page of the last
// partition refreshes the category list and friend icons and sorts the list, as these need the
// complete rows. Stored rows keep titles as received, while the view gets a masked copy.
const char SERVER_CATEGORY_NAMES[SERVER_CATEGORY_COUNT][10] = {"동영상", "이미지", "음악",  "유틸리티",
                                                                "게임",   "문서",   "기타"};

// Copies at most `chars` characters of a received text and forces the NUL after them.
static void CopyBounded(char* out, const char* in, size_t chars) {
  // Null input gives empty text. `out` needs chars + 1 bytes: an id of 12 characters takes 13.
  size_t n = 0;
  if (in)
    while (n < chars && in[n]) ++n;
  std::memcpy(out, in, n);
  out[n] = 0;
}

void ClearServerRows() {
  // Old row contents stay in memory; AddServerRow zeroes a row before filling it.
  serverList.rowCount = 0;
  for (u32& c : serverList.categoryCounts) c = 0;
}

int AddServerRow(u8 flag, u16 category, u16 fileCount, u32 totalSizeGb, const char* ownerId, const char* title,
                 const char* openTime) {
  // Refused before anything is written, so the category counts still add up to rowCount.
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

// Returns the entry used, -1 for an id that is too long or already listed, and -2 when the list is
// full. The duplicate search covers the whole table first, since a free entry can stand before the
// id's existing one. An empty id equals a free entry and gets -1.
int AddFriend(const char* id) {
  if (std::strlen(id) >= 13) return -1;
  for (u32 i = 0; i < MAX_FRIENDS; ++i)
    if (!std::strcmp(friendList[i], id)) return -1;
  for (u32 i = 0; i < MAX_FRIENDS; ++i)
    if (!friendList[i][0]) {
      std::memset(friendList[i], 0, USER_ID_SIZE);
      std::memcpy(friendList[i], id, std::strlen(id));
      NoteUserListsChanged();
      return static_cast<int>(i);
    }
  return -2;
}

void PushIdHistory(const char* id) {
  if (std::strlen(id) > 12) return;
  // Built aside and copied back at the end, so `id` may even point into idHistory.
  UserId fresh[ID_HISTORY_SIZE];
  std::memset(fresh, 0, sizeof fresh);
  std::memcpy(fresh[0], id, std::strlen(id));
  u32 n = 1;
  for (u32 i = 0; i < ID_HISTORY_SIZE && n < ID_HISTORY_SIZE; ++i) {
    // Leaving out the old copy moves a known id to the front: A, B, C with C pushed becomes C, A,
    // B. A new id pushes the last entry out of a full history.
    if (!std::strcmp(idHistory[i], id)) continue;
    std::memcpy(fresh[n++], idHistory[i], USER_ID_SIZE);
  }
  std::memcpy(idHistory, fresh, sizeof fresh);
  NoteUserListsChanged();
}

void FormatCategoryText(char* out, size_t room, int row) {
  // Row 0 is the total and rows 1 to 7 are categories 0 to 6, so row 3 reads name and count 2.
  if (row <= 0)
    std::snprintf(out, room, "전체서버(%u)", serverList.rowCount);
  else
    std::snprintf(out, room, "%s(%u)", SERVER_CATEGORY_NAMES[row - 1], serverList.categoryCounts[row - 1]);
}

void FormatOpenTime(char* out, size_t room, u8 month, u8 day, u8 hour, u8 minute) {
  // 5 March, 9:07 gives "03/05 09:07", the 11 characters that a server row keeps.
  std::snprintf(out, room, "%02d/%02d %02d:%02d", month, day, hour, minute);
}

void FormatSizeGb(char* out, size_t room, u32 totalSizeGb) {
  char number[THOUSANDS_TEXT_SIZE];
  FormatThousands(number, totalSizeGb);
  std::snprintf(out, room, "%sG", number);
}

void OnCentralServerListPage() {
  PacketPage page;
  if (!ReadServerListPage(PeekCentralPacket(), &page)) return;
  // The page's rows go in with the list's drawing held; it is drawn once.
  struct Fill {
    // Ending the fill in the destructor covers the early return in the loop too. On the last page
    // the sort also runs before drawing resumes.
    explicit Fill(u32 rows) { BeginListFill(FILL_SERVER_LIST, 0, rows); }
    ~Fill() { EndListFill(FILL_SERVER_LIST, 0); }
  } fill(page.count);
  for (u16 i = 0; i < page.count; ++i) {
    ServerListEntryFields e;
    ReadServerListEntry(page, i, &e);
    char openTime[24], fileCount[8], size[THOUSANDS_TEXT_SIZE + 1];
    FormatOpenTime(openTime, sizeof openTime, e.month, e.day, e.hour, e.minute);
    std::snprintf(fileCount, sizeof fileCount, "%u", e.fileCount);
    FormatSizeGb(size, sizeof size, e.totalSizeGb);
    // The category byte is signed: a negative one becomes a large u16 and is refused.
    if (!AddServerRow(static_cast<u8>(e.flag), static_cast<u16>(static_cast<i16>(e.category)), e.fileCount,
                      e.totalSizeGb, e.ownerId, e.title, openTime))
      return;
    // AddServerRow has just raised the count, so the new row is the last one.
    const u32 row = serverList.rowCount - 1;
    char title[sizeof e.title];
    std::memcpy(title, e.title, sizeof title);
    MaskForbiddenWords(title);
    MaskBlockedWords(title);
    AddServerListViewRow(row, serverList.rows[row].ownerId, e.flag == 0 ? 1 : 0, title, fileCount, size,
                         serverList.rows[row].openTime);
  }
  // A full page asks for more of the same partition. With 3 partitions, a short page of partition
  // 1 asks for partition 2 from the start, and a short page of partition 2 finishes the list.
  if (page.sentCount == SERVER_LIST_PAGE) {
    SendServerListRequest(page.partition, page.continuation);
  } else if (static_cast<u32>(page.partition) + 1 >= partitionCount) {
    EnableServerListReload(1);
    FillCategoryList();
    UpdateFriendIcons();
    SortServerListByOpenTime();
  } else {
    SendServerListRequest(static_cast<u16>(page.partition + 1), 0);
  }
}

void FillCategoryList() {
  char text[CATEGORY_TEXT_ROOM];
  // Eight rows are the total plus seven categories. When they exist their texts are replaced in
  // place; any other number is rebuilt from nothing.
  if (CategoryListRowCount() == 8) {
    for (int row = 0; row < 8; ++row) {
      FormatCategoryText(text, sizeof text, row);
      SetCategoryListRowText(row, text);
    }
    return;
  }
  ClearCategoryList();
  for (int row = 0; row < 8; ++row) {
    FormatCategoryText(text, sizeof text, row);
    InsertCategoryListRow(row, text, row == 0 ? 0 : 1, static_cast<u32>(row));
  }
}

void UpdateFriendIcons() {
  if (!friendList) return;
  // The friend's table index is also its row number. Image 0 stands for a listed server, 1 for one
  // not listed.
  for (u32 i = 0; i < MAX_FRIENDS; ++i)
    if (friendList[i][0]) SetFriendRowImage(i, IsServerListed(friendList[i]) ? 0 : 1);
}

void SetFriendIcon(const char* id, int image) {
  if (!friendList) return;
  // An id that is not a friend changes nothing; the comparison is exact, letter case included.
  for (u32 i = 0; i < MAX_FRIENDS; ++i)
    if (friendList[i][0] && !std::strcmp(friendList[i], id)) SetFriendRowImage(i, image);
}
