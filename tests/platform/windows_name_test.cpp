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
      {"COM10", true},
      {"COM\xa9\xf9", true},             // a superscript four is no device digit
      {"COM\xa9\xf6\xa9\xf6", true},
      {"LPT\xa3\xb1", true},             // nor a full-width one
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
      // Windows reserves COM0 and LPT0, and the superscript digits one to three
      // (code page 949: A9F6, A9F7, A9F8) after COM and LPT.
      {"COM0", false}, {"COM0.txt", false}, {"lpt0", false}, {"LPT0 .log", false},
      {"COM\xa9\xf6", false}, {"com\xa9\xf7.txt", false}, {"Com\xa9\xf8", false},
      {"LPT\xa9\xf6.a.b", false}, {"lpt\xa9\xf7", false}, {"LPT\xa9\xf8.txt", false},
      {"..\xfe", false},                 // a lone lead byte at the end
      {"..\x81", false},
      {"..\xa1", false},
      {"ab\xb0", false},
      {"\xb0\x5c", false},               // lead byte before a backslash
      {"\xb0\x30", false},               // lead byte before a byte that is no trail
      {"\xff", false},
      // Pairs that code page 949 leaves undefined: Windows reads each as '?'.
      {"\xfe\x61", false},
      {"\xa2\xe8.txt", false},
      {"a\xc6\x53", false},              // just past the last extended syllable
      {"\xc7\x41", false},
      {"\xa5\xab", false},
      {"\x81\x5b", false},
      {"\xc6\x52", true},                // the last extended syllable
      {"\xa2\xe7", true},
      {"\xc9\xa1\xfe\xfe", true},        // user-defined rows are characters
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
  // The superscript digits one to three (U+00B9, U+00B2, U+00B3) after COM and LPT.
  for (const char* device : {"COM\xc2\xb9", "com\xc2\xb2.txt", "LPT\xc2\xb3", "lpt\xc2\xb9.x", "COM0", "LPT0.txt"})
    EXPECT_FALSE(IsSafeName(device, NAME_UTF8)) << device;
  for (const char* plain : {"COM\xc2\xb4", "COM\xe2\x81\xb4", "LPT\xc2\xb9\xc2\xb9", "COM\xef\xbc\x91"})
    EXPECT_TRUE(IsSafeName(plain, NAME_UTF8)) << plain;
  EXPECT_FALSE(IsSafeName(nullptr));
}

TEST(SameFileName, FoldsTheLettersThatTheFileSystemFolds) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Song.MP3", "song.mp3", true},
      {"\xa3\xc1\xa3\xda.txt", "\xa3\xe1\xa3\xfa.TXT", true},  // full-width A Z, a z
      {"\xa5\xc1\xa5\xd8", "\xa5\xe1\xa5\xf8", true},          // Greek alpha, omega
      {"\xac\xa1\xac\xc1", "\xac\xd1\xac\xf1", true},          // Cyrillic A, YA
      {"\xa5\xb0\xa5\xb9", "\xa5\xa1\xa5\xaa", true},          // Roman numerals one, ten
      {"\xa8\xa1\xa8\xaf", "\xa9\xa1\xa9\xaf", true},          // AE, ENG
      {"\xa8\xa2", "\xa9\xa3", true},                          // ETH
      {"a\xa3\xc1" "b", "A\xa3\xe1" "B", true},
      {"\xa8\xa2", "\xa9\xa2", false},  // capital eth, small d with stroke
      {"\xa9\xa5", "I", false},          // dotless i
      {"\xa9\xa5", "i", false},
      {"\xa3\xc1", "A", false},          // full-width and ASCII are two letters
      {"\xa3\xc1", "\xa3\xc2", false},
      {"\xa5\xc1", "\xa5\xe2", false},
      {"\xa5\xb0", "\xa5\xa2", false},
      {"\xb0\xa1", "\xb0\xa2", false},
      {"\xa3\xe1", "\xa3\xc1\xa3\xc1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFileName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameFileName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(SameFileName("Song.MP3", "song.mp3"));
  EXPECT_TRUE(SameFileName("\xb0\xa1" "A", "\xb0\xa1" "a"));
  EXPECT_FALSE(SameFileName("song.mp3", "song.mp"));
  EXPECT_FALSE(SameFileName("\xb0\x61", "\xb0\x41"));  // trail bytes are not letters
  EXPECT_FALSE(SameFileName("a", "b"));
  EXPECT_TRUE(SameFileName("", ""));
}

}  // namespace
