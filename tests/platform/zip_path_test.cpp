// Where an archive entry may be written.
#include <gtest/gtest.h>

#include <string>

#include "platform/zip_path.h"

namespace {

std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = kPathSeparator;
  return path;
}

TEST(MakeEntryPath, AcceptsPlainNamesAndRefusesEverythingThatCouldLeaveTheFolder) {
  struct Case {
    const char* name;
    const char* expected;  // relative to the folder, '/' for the separator; null: refused
    bool directory;
  };
  const Case cases[] = {
      {"Pindo.exe", "Pindo.exe", false},
      {"data/words.dat", "data/words.dat", false},
      {"data\\words.dat", "data/words.dat", false},
      {"sub/", "sub", true},
      {"a/b/c.txt", "a/b/c.txt", false},
      {"..dots..txt", "..dots..txt", false},
      {"\xb0\xa1\xb3\xaa.txt", "\xb0\xa1\xb3\xaa.txt", false},
      {"", nullptr, false},
      {"/", nullptr, false},
      {"/abs.txt", nullptr, false},
      {"\\abs.txt", nullptr, false},
      {"C:x.txt", nullptr, false},
      {"C:/x.txt", nullptr, false},
      {"a/b:c", nullptr, false},
      {"..", nullptr, false},
      {"../x", nullptr, false},
      {"..\\x", nullptr, false},
      {"a/../../x", nullptr, false},
      {"a/..", nullptr, false},
      {"a/./b", nullptr, false},
      {".", nullptr, false},
      {"a//b", nullptr, false},
      {"a/b//", nullptr, false},
      // Names Windows reads as something else: devices, dropped trailing dots and
      // spaces, a lead byte that takes the separator after it.
      {"CON.txt", nullptr, false},
      {"data/aux", nullptr, false},
      {"lpt1/x.txt", nullptr, false},
      {"x.txt.", nullptr, false},
      {"..dots..", nullptr, false},
      {"dir. /x.txt", nullptr, false},
      {"\xb0/x.txt", nullptr, false},
      {"a/\xb0", nullptr, false},
      {"a|b.txt", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char room[512] = "untouched";
    bool directory = !c.directory;
    int made = MakeEntryPath(Native("/install").c_str(), c.name, room, sizeof room, &directory);
    if (!c.expected) {
      EXPECT_EQ(made, 0);
      EXPECT_STREQ(room, "");
      continue;
    }
    ASSERT_EQ(made, 1);
    EXPECT_EQ(std::string(room), Native(std::string("/install/") + c.expected));
    EXPECT_EQ(directory, c.directory);
  }
}

TEST(MakeEntryPath, AFolderWithATrailingSeparatorAndTheRoomLimit) {
  char room[16];
  ASSERT_EQ(MakeEntryPath(Native("/x/").c_str(), "a.txt", room, sizeof room), 1);
  EXPECT_EQ(std::string(room), Native("/x/a.txt"));
  // "/x/" + 12 characters + NUL = 16 fits; one more does not.
  EXPECT_EQ(MakeEntryPath(Native("/x").c_str(), "abcdefgh.txt", room, sizeof room), 1);
  EXPECT_EQ(MakeEntryPath(Native("/x").c_str(), "abcdefghi.txt", room, sizeof room), 0);
  EXPECT_STREQ(room, "");
}

}  // namespace
