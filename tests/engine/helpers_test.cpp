// Number and text helpers, the log file and the file test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/helpers.h"
#include "tests/support/temp_dir.h"

TEST(FormatThousands, GroupsOfThree) {
  struct Case {
    u64 value;
    const char* text;
  } cases[] = {
      {0, "0"},         {7, "7"},           {100, "100"},           {999, "999"},
      {1000, "1,000"},  {100000, "100,000"}, {1000000, "1,000,000"}, {1234567, "1,234,567"},
      {~0ull, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    char out[THOUSANDS_TEXT_SIZE];
    std::memset(out, 'x', sizeof out);
    FormatThousands(out, c.value);
    EXPECT_STREQ(out, c.text) << c.value;
  }
}

TEST(TrimSpaces, EndsOnlyAndDoubleByteSafe) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" ", ""},
      {"  ab  ", "ab"},
      {"a b", "a b"},
      {"한글", "한글"},
      {"한글 ", "한글"},
      {"  한 글  ", "한 글"},
      // A lead byte followed by 0x20 is not a CP949 character, but the walk from the
      // start must still see the space as the second byte of a pair and keep it.
      {"a\xB0 ", "a\xB0 "},
      {"\xB0\xA1\xB0 ", "\xB0\xA1\xB0 "},
      {"\xB0\xA1 \xB0 ", "\xB0\xA1 \xB0 "},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    TrimSpaces(buf);
    EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
  }
}

TEST(RemoveAllSpaces, JoinsWords) {
  char buf[32] = " two   words ";
  RemoveAllSpaces(buf);
  EXPECT_STREQ(buf, "twowords");
  char empty[4] = "   ";
  RemoveAllSpaces(empty);
  EXPECT_STREQ(empty, "");
}

TEST(AppendLogLine, CreatesThenAppendsCrLfLines) {
  TempDir dir;
  AppendLogLine("logs.txt", "first %d", 1);
  AppendLogLine("logs.txt", "%s", "second");
  EXPECT_EQ(dir.Read("logs.txt"), "first 1\r\nsecond\r\n");
}

TEST(AppendLogLine, OverlongLineIsCutAndStillEnded) {
  TempDir dir;
  std::string big(3000, 'x');
  AppendLogLine("logs.txt", "%s", big.c_str());
  std::string got = dir.Read("logs.txt");
  ASSERT_GE(got.size(), 2u);
  EXPECT_LE(got.size(), 1023u);
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
}

TEST(FileExists, OnlyReadableFiles) {
  TempDir dir;
  dir.Write("here.bin", "x");
  EXPECT_EQ(FileExists("here.bin"), 1);
  EXPECT_EQ(FileExists("missing.bin"), 0);
}
