// The word filter: the file's checks, its two sections, the query tests and masking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/arena.h"
#include "client/engine/word_filter.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_filter_file.h"

namespace {

// Each test writes a filter file into its temporary folder, loads it into the global wordFilter
// with memory from a pool of 1 MiB, and then queries or masks texts against it. LoadText is for
// files that must load without a message; Load also serves the failing ones and hands back the
// boxes shown.
class WordFilterTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pool_.Reserve(1 << 20), 1); }
  void TearDown() override { pool_.Release(); }

  // Loads a filter from text; returns the boxes shown.
  std::vector<CapturedBox> Load(const std::string& fileBytes, int expect = 1) {
    dir_.Write("Pindos.dat", fileBytes);
    // The capture lasts for this one load; its boxes are copied out before it ends.
    MessageCapture capture;
    EXPECT_EQ(LoadWordFilter("Pindos.dat", pool_), expect);
    return capture.boxes;
  }
  void LoadText(const std::string& text) {
    auto boxes = Load(MakeFilterFile(text));
    EXPECT_TRUE(boxes.empty());
  }
  // Both masking functions write into the text they are given, so they work on a copy; the input
  // must stay shorter than the buffer. The blocked words are sought in what the first pass left.
  std::string Masked(const char* text) {
    char buf[1024];
    std::strcpy(buf, text);
    MaskForbiddenWords(buf);
    MaskBlockedWords(buf);
    return buf;
  }

  TempDir dir_;
  Arena pool_;
};

}  // namespace

TEST_F(WordFilterTest, FileChecks) {
  struct Case {
    const char* what;
    std::string bytes;
    bool present;
    int result;
    const char* text;
  } cases[] = {
      {"largest accepted", MakeFilterFile("abc\r\n", 102400), true, 1, nullptr},
      {"one byte too many", MakeFilterFile("abc\r\n", 102401), true, 0, "Pindos.dat 파일 오류입니다. 재설치를 하세요"},
      {"empty", "", true, 0, "Pindos.dat파일 오류입니다. 재설치를 하세요"},
      {"wrong sum", MakeFilterFile("abc\r\n", -1, 1), true, 0, "Pindos.dat파일 오류입니다. 재설치를 하세요"},
      {"missing", "", false, 0, "Pindos.dat파일이 없습니다. 재설치를 하세요"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier row may have left the file behind, and the row for a missing file must not find
    // it. That row also calls LoadWordFilter directly, since Load would write the file first.
    std::remove("Pindos.dat");
    std::vector<CapturedBox> boxes;
    if (c.present) {
      boxes = Load(c.bytes, c.result);
    } else {
      MessageCapture capture;
      EXPECT_EQ(LoadWordFilter("Pindos.dat", pool_), 0);
      boxes = capture.boxes;
    }
    if (c.text) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "에러");
      EXPECT_EQ(boxes[0].text, c.text);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(WordFilterTest, SectionsHeadersAndWords) {
  LoadText("bad word\r\nugly\r\n\r\nmid#First group\r\none\r\nt#o\r\n##Movies\r\nalien\r\n# Spaced Name \r\nlast");
  // The empty line gives no word. In "mid#First group" the first # ends the word MID and opens the
  // first group, which makes three forbidden words.
  ASSERT_EQ(wordFilter.forbiddenCount, 3u);
  EXPECT_STREQ(wordFilter.forbiddenWords[0], "BADWORD");
  EXPECT_STREQ(wordFilter.forbiddenWords[1], "UGLY");
  EXPECT_STREQ(wordFilter.forbiddenWords[2], "MID");
  ASSERT_EQ(wordFilter.groupCount, 3u);
  EXPECT_STREQ(wordFilter.filterGroups[0], "First group");
  EXPECT_STREQ(wordFilter.filterGroups[1], "Movies");
  EXPECT_STREQ(wordFilter.filterGroups[2], " Spaced Name ");
  ASSERT_EQ(wordFilter.blockedCount, 4u);
  // After the first group, # opens a header only at the start of a line, so "t#o" stays a word of
  // group 0. Extra # signs before a header's name are dropped, while spaces around the name are
  // kept.
  EXPECT_STREQ(wordFilter.blockedWords[1].word, "T#O");
  EXPECT_EQ(wordFilter.blockedWords[1].group, 0);
  EXPECT_EQ(wordFilter.blockedWords[2].group, 1);
  EXPECT_STREQ(wordFilter.blockedWords[3].word, "LAST");  // no CR at the end
  EXPECT_EQ(wordFilter.blockedWords[3].group, 2);
}

TEST_F(WordFilterTest, QueryTests) {
  LoadText("x y\r\n#Movies\r\nabc\r\n한글\r\n");
  EXPECT_EQ(IsForbiddenQuery("find xy here"), 1);
  EXPECT_EQ(IsForbiddenQuery("XY"), 1);
  // The word "x y" was stored as XY without its space. The query is compared without regard to
  // case but keeps its spaces, so it does not contain XY.
  EXPECT_EQ(IsForbiddenQuery("x y"), 0);  // the query keeps its space
  EXPECT_EQ(IsForbiddenQuery("clean"), 0);
  EXPECT_EQ(IsForbiddenQuery(std::string(126, 'a').c_str()), 0);
  // A query of 127 characters is refused for its length alone: no loaded word occurs in it.
  EXPECT_EQ(IsForbiddenQuery(std::string(127, 'a').c_str()), 1);

  ASSERT_NE(FindBlockedQueryGroup("abc"), nullptr);
  EXPECT_STREQ(FindBlockedQueryGroup("abc"), "Movies");
  EXPECT_STREQ(FindBlockedQueryGroup("한글"), "Movies");
  // A blocked word has to equal the whole query, unlike a forbidden word, which may stand anywhere
  // inside it.
  EXPECT_EQ(FindBlockedQueryGroup("a bc"), nullptr);
  EXPECT_EQ(FindBlockedQueryGroup("abcd"), nullptr);
  // Here the same length gives no group, where IsForbiddenQuery answers 1.
  EXPECT_EQ(FindBlockedQueryGroup((std::string(127, 'a')).c_str()), nullptr);
}

TEST_F(WordFilterTest, Masking) {
  LoadText("XY\r\n#Group\r\n나쁜\r\nabc\r\n");
  // Masking matches across spaces and leaves them in place: "x y" becomes "# #". Every byte of a
  // match gets its own mark, so the two Hangul syllables of two bytes each become four.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"xy", "##"},
      {"x y", "# #"},
      {"axyb xy", "a##b ##"},
      {"a b c", "# # #"},
      {"이건 나쁜 말", "이건 #### 말"},
      {"nothing here", "nothing here"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Masked(c.in), c.out) << c.in;
}

TEST_F(WordFilterTest, EmptyAndHashOnlyWordsAreDropped) {
  // A line of spaces would otherwise be an empty word that matches everywhere.
  LoadText("   \r\nreal\r\n#G\r\n  \r\n  ##\r\nword\r\n");
  // Only REAL and WORD are left. The lines of spaces and the line "  ##" hold nothing once spaces
  // and # signs are gone.
  EXPECT_EQ(wordFilter.forbiddenCount, 1u);
  EXPECT_EQ(wordFilter.blockedCount, 1u);
  EXPECT_EQ(IsForbiddenQuery("anything"), 0);
  EXPECT_EQ(Masked("some text ##"), "some text ##");
}

TEST_F(WordFilterTest, TableLimitsHold) {
  std::string text;
  // Words are kept in file order until the table is full, so entry 63 is F63 and the later ones
  // are dropped.
  for (int i = 0; i < 70; ++i) text += "f" + std::to_string(i) + "\r\n";
  text += std::string(64, 'L') + "\r\n";  // too long for its room: dropped
  // 70 headers with 20 words each make 1400 words, more than either table takes. Each header name
  // has over 80 characters, so it is cut to its room.
  for (int g = 0; g < 70; ++g) {
    text += "#" + std::string(80, 'g') + std::to_string(g) + "\r\n";
    for (int w = 0; w < 20; ++w) text += "b" + std::to_string(g) + "x" + std::to_string(w) + "\r\n";
  }
  LoadText(text);
  EXPECT_EQ(wordFilter.forbiddenCount, MAX_FORBIDDEN_WORDS);
  EXPECT_STREQ(wordFilter.forbiddenWords[63], "F63");
  EXPECT_EQ(wordFilter.groupCount, MAX_FILTER_GROUPS);
  EXPECT_EQ(std::strlen(wordFilter.filterGroups[0]), FILTER_WORD_SIZE - 1);
  EXPECT_EQ(wordFilter.blockedCount, MAX_BLOCKED_WORDS);
  // Words that follow a header beyond the group table must not carry an index outside it.
  EXPECT_LT(wordFilter.blockedWords[MAX_BLOCKED_WORDS - 1].group, MAX_FILTER_GROUPS);
}
