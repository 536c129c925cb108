// Server rows and categories, friends and the id history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/server_list.h"

namespace {
// Each test gets its own storage for the server rows, the id history and the friend list: the
// client's globals are pointed at memory the fixture holds, and are set back to null afterwards.
// The functions under test work through those globals, so the tests read results either there or
// in the fixture's arrays.
class ListsTest : public testing::Test {
 protected:
  void SetUp() override {
    rows_ = new ServerRow[MAX_SERVER_ROWS];
    serverList.rows = rows_;
    // serverList outlives a test, and the tests below expect rowCount and categoryCounts to start
    // from zero.
    ClearServerRows();
    std::memset(history_, 0, sizeof history_);
    std::memset(friends_, 0, sizeof friends_);
    idHistory = history_;
    friendList = friends_;
  }
  void TearDown() override {
    delete[] rows_;
    serverList.rows = nullptr;
    idHistory = friendList = nullptr;
  }
  std::string History() {
    std::string s;
    // An empty entry adds just its comma, so a gap in the history stays visible in the text.
    for (u32 i = 0; i < ID_HISTORY_SIZE; ++i) s += std::string(history_[i]) + ",";
    return s;
  }
  ServerRow* rows_;
  UserId history_[ID_HISTORY_SIZE];
  UserId friends_[MAX_FRIENDS];
};
}  // namespace

TEST_F(ListsTest, ServerRowsCutTextsAndCountCategories) {
  std::string title(60, 't'), owner(20, 'o');
  ASSERT_EQ(AddServerRow(0, CAT_MUSIC, 12, 1234, owner.c_str(), title.c_str(), "03/07 09:05xyz"), 1);
  ASSERT_EQ(AddServerRow(1, CAT_MUSIC, 1, 1, "kim", "t", "01/01 00:00"), 1);
  const ServerRow& r = serverList.rows[0];
  // The owner is cut from 20 characters to 12 and the title from 60 to 50; the time keeps its
  // first 11.
  EXPECT_EQ(std::strlen(r.ownerId), 12u);
  EXPECT_EQ(std::strlen(r.title), 50u);
  EXPECT_STREQ(r.openTime, "03/07 09:05");
  EXPECT_EQ(serverList.categoryCounts[CAT_MUSIC], 2u);
  EXPECT_EQ(serverList.rowCount, 2u);
  EXPECT_EQ(IsServerListed("kim"), 1);
  EXPECT_EQ(IsServerListed("ki"), 0);
}

TEST_F(ListsTest, ServerRowsRefuseBadCategoryAndFullTable) {
  EXPECT_EQ(AddServerRow(0, 7, 0, 0, "a", "b", "c"), 0);
  // The byte -1 widens to 0xFFFF as a u16, so a negative category arrives as a large one.
  EXPECT_EQ(AddServerRow(0, static_cast<u16>(static_cast<i8>(-1)), 0, 0, "a", "b", "c"), 0);
  for (u32 i = 0; i < MAX_SERVER_ROWS; ++i) ASSERT_EQ(AddServerRow(0, CAT_OTHER, 0, 0, "a", "b", "c"), 1);
  EXPECT_EQ(AddServerRow(0, CAT_OTHER, 0, 0, "a", "b", "c"), 0);
  EXPECT_EQ(serverList.rowCount, MAX_SERVER_ROWS);
  serverList.rows[5].filterMark = 1;
  ClearServerRowMarks();
  EXPECT_EQ(serverList.rows[5].filterMark, 0);
}

TEST_F(ListsTest, FriendsRules) {
  EXPECT_EQ(AddFriend("abcdefghijkl"), 0);   // 12 characters
  EXPECT_EQ(AddFriend("abcdefghijklm"), -1);  // 13
  EXPECT_EQ(AddFriend("abcdefghijkl"), -1);   // already a friend
  EXPECT_EQ(AddFriend(""), -1);               // equals a free entry
  // Clearing the first character frees entry 0, so f0 lands there and each result equals the index
  // taken.
  friends_[0][0] = 0;
  for (u32 i = 0; i < MAX_FRIENDS; ++i) ASSERT_EQ(AddFriend(("f" + std::to_string(i)).c_str()), static_cast<int>(i));
  EXPECT_EQ(AddFriend("late"), -2);
}

TEST_F(ListsTest, IdHistoryMovesToFrontAndDropsTheLast) {
  PushIdHistory("c");
  PushIdHistory("b");
  PushIdHistory("a");
  EXPECT_EQ(History().substr(0, 6), "a,b,c,");
  PushIdHistory("c");
  EXPECT_EQ(History().substr(0, 6), "c,a,b,");
  // Every push moves the earlier ids back by one, so after twenty new ids the first of them, id0,
  // stands at index 19.
  for (int i = 0; i < 20; ++i) PushIdHistory(("id" + std::to_string(i)).c_str());
  EXPECT_EQ(std::string(history_[0]), "id19");
  EXPECT_EQ(std::string(history_[19]), "id0");
  PushIdHistory("abcdefghijklm");  // too long: nothing changes
  EXPECT_EQ(std::string(history_[0]), "id19");
}

TEST_F(ListsTest, IdHistoryKeepsEmptyEntriesInOrder) {
  CopyText(history_[0], "x");
  CopyText(history_[2], "y");
  // The entry "y" is taken out of index 2 and the two before it move back by one, so the gap now
  // follows "x".
  PushIdHistory("y");
  EXPECT_EQ(History().substr(0, 7), "y,x,,,,");
}
