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
      {"..dots..x", "..dots..x", false},
      {"..dots..", nullptr, false},  // Windows drops the trailing dots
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
      // Components that Windows would read as something else.
      {"..\x84/x.txt", nullptr, false},   // ".." and a lone lead byte: the parent folder
      {"sub/..\x84", nullptr, false},
      {"NUL", nullptr, false},
      {"sub/nul.txt", nullptr, false},
      {"CON/readme.txt", nullptr, false},
      {"COM1.log", nullptr, false},
      {"lpt9", nullptr, false},
      {"name.", nullptr, false},
      {"dir./x", nullptr, false},
      {"name ", nullptr, false},
      {"dir /x", nullptr, false},
      {"a\tb", nullptr, false},
      {"a\x1f" "b", nullptr, false},
      {"a<b", nullptr, false}, {"a>b", nullptr, false}, {"a\"b", nullptr, false},
      {"a|b", nullptr, false}, {"a?b", nullptr, false}, {"a*b", nullptr, false},
      {"\xb0", nullptr, false},            // half a double-byte character
      {"\xea\xb0\x80.txt", nullptr, false},  // UTF-8 bytes are no code-page 949 text
      {"COM10/CONSOLE.txt", "COM10/CONSOLE.txt", false},
      {"a b/c d.txt", "a b/c d.txt", false},
      {"CON.txt", nullptr, false},
      {"data/aux", nullptr, false},
      {"dir. /x.txt", nullptr, false},
      {"\xb0/x.txt", nullptr, false},     // a lead byte would take the separator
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

// Names flagged as UTF-8 are read as UTF-8, by the same rule for each component.
TEST(MakeEntryPath, NamesFlaggedAsUtf8) {
  struct Case {
    const char* name;
    bool made;
  };
  const Case cases[] = {
      {"\xed\x95\x9c\xea\xb8\x80/\xec\x84\xa4\xeb\xaa\x85.txt", true},  // "한글/설명.txt"
      {"caf\xc3\xa9.txt", true},
      {"\xf0\x9f\x98\x80/x", true},
      {"\xb0\xa1.txt", false},             // code-page bytes: not UTF-8
      {"\xc0\xae\xc0\xae/x", false},      // an overlong ".."
      {"\xea\xb0/x", false},               // cut inside a character
      {"\xed\x95\x9c/NUL.txt", false},
      {"\xed\x95\x9c.", false},
      {"../\xed\x95\x9c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char room[512];
    EXPECT_EQ(MakeEntryPath(Native("/install").c_str(), c.name, room, sizeof room, nullptr, NAME_UTF8), c.made ? 1 : 0);
    if (c.made) {
      EXPECT_EQ(std::string(room), Native(std::string("/install/") + c.name));
    }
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
