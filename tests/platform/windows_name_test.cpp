// Names that Windows would read as something else are refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows_name.h"

namespace {

TEST(IsSafeName, RefusesWhatWindowsRewrites) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"song.mp3", true},
      {"..dots..x", true},
      {"a b", true},
      {"\xb0\xa1\xb3\xaa.txt", true},    // two Hangul syllables
      {"\x81\x41", true},                // lowest lead and trail
      {"CONSOLE.txt", true},
      {"COM0", true},
      {"COM10", true},
      {"LPT", true},
      {"nul_file", true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {".. ", false},
      {"name.", false},
      {"name ", false},
      {"a\\b", false},
      {"a/b", false},
      {"c:x", false},
      {"a<b", false}, {"a>b", false}, {"a\"b", false}, {"a|b", false},
      {"a?b", false}, {"a*b", false},
      {"tab\tname", false},
      {"\x1f", false},
      {std::string("a\0b", 3), false},
      {"CON", false}, {"con", false}, {"Con.txt", false}, {"PRN", false},
      {"AUX.tar.gz", false}, {"NUL", false}, {"nul.mp3", false},
      {"COM1", false}, {"com9.log", false}, {"LPT1", false}, {"lpt9", false},
      {"CONIN$", false}, {"conout$.x", false}, {"NUL .txt", false},
      {"..\xfe", false},                 // a lone lead byte at the end
      {"..\x81", false},
      {"..\xa1", false},
      {"ab\xb0", false},
      {"\xb0\x5c", false},               // lead byte before a backslash
      {"\xb0\x30", false},               // lead byte before a byte that is no trail
      {"\xff", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSafeNameComponent(c.name.data(), c.name.size(), NAME_CP949), c.safe)
        << "name: " << c.name;
}

TEST(IsSafeName, Utf8NamesMustBeWellFormed) {
  EXPECT_TRUE(IsSafeName("\xea\xb0\x80.txt", NAME_UTF8));         // U+AC00
  EXPECT_TRUE(IsSafeName("\xf0\x9f\x98\x80", NAME_UTF8));         // U+1F600
  EXPECT_FALSE(IsSafeName("\xea\xb0", NAME_UTF8));                // cut short
  EXPECT_FALSE(IsSafeName("\xc0\xae\xc0\xae", NAME_UTF8));        // overlong ".."
  EXPECT_FALSE(IsSafeName("\xed\xa0\x80", NAME_UTF8));            // a surrogate
  EXPECT_FALSE(IsSafeName("\xb0\xa1", NAME_UTF8));                // code-page bytes
  EXPECT_FALSE(IsSafeName("CON.\xea\xb0\x80", NAME_UTF8));
  EXPECT_FALSE(IsSafeName(nullptr));
}

TEST(SameFileName, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(SameFileName("Song.MP3", "song.mp3"));
  EXPECT_TRUE(SameFileName("\xb0\xa1" "A", "\xb0\xa1" "a"));
  EXPECT_FALSE(SameFileName("song.mp3", "song.mp"));
  EXPECT_FALSE(SameFileName("\xb0\x61", "\xb0\x41"));  // trail bytes are not letters
  EXPECT_FALSE(SameFileName("a", "b"));
  EXPECT_TRUE(SameFileName("", ""));
}

}  // namespace
