// The download dialog's figures and texts.
#include <gtest/gtest.h>

#include <string>

#include "updater/progress_text.h"

namespace {

TEST(ProgressText, TimeTextInItsFourForms) {
  struct Case {
    unsigned elapsed, remaining;
    const char* text;
  };
  // Times are in milliseconds and cut to whole seconds: 1999 shows 1초 and 59999 shows 59초. The
  // minutes appear from 60000 on, separately for each of the two times, which gives the four
  // forms.
  const Case cases[] = {
      {75000, 20000, "전송시간 : 1분 15초     (20초 남음)"},
      {30000, 90000, "전송시간 : 30초     (1분 30초 남음)"},
      {125000, 61000, "전송시간 : 2분 5초     (1분 1초 남음)"},
      {1999, 59999, "전송시간 : 1초     (59초 남음)"},
      {60000, 60000, "전송시간 : 1분 0초     (1분 0초 남음)"},
      {59999, 0, "전송시간 : 59초     (0초 남음)"},
  };
  for (const Case& c : cases) {
    char text[128];
    FormatTimeText(text, sizeof text, c.elapsed, c.remaining);
    EXPECT_STREQ(text, c.text) << c.elapsed << " " << c.remaining;
  }
}

TEST(ProgressText, EstimateRemainingAndSpeed) {
  struct Case {
    unsigned total, elapsed, received, estimate;
  };
  // First row: 1024 x 10 / 512 = 20, times 100 is 2000. Third row: 30720 x 6000 / 2 x 100 =
  // 9,216,000,000, more than 32 bits hold. In the last row the result fits but the first product
  // does not, so it needs a wider type.
  const Case cases[] = {
      // ((T >> 10) x (E / 100) / (R >> 10)) x 100
      {1048576, 1000, 524288, 2000},
      {1048576, 1050, 524288, 2000},          // E / 100 is truncated first
      {30 << 20, 600000, 2048, 0xFFFFFFFFu},  // saturates, never wraps
      {1048576, 1000, 1023, 0},               // under 1 KB received: no estimate
      {0xFFFFFFFFu, 4000000000u, 0xFFFFFFFFu, 4000000000u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EstimateTotalTime(c.total, c.elapsed, c.received), c.estimate) << c.total << " " << c.received;
  EXPECT_EQ(RemainingTime(2000, 1500), 500u);
  // An elapsed time past the estimate leaves 0; a plain unsigned subtraction would wrap to a huge
  // time.
  EXPECT_EQ(RemainingTime(1000, 1500), 0u);

  char text[64];
  // Bytes per millisecond equal units of 1000 bytes per second: 512000 / 1000 = 512. With no time
  // elapsed the figure is the one for 1 ms, and nothing is divided by zero.
  FormatSpeedText(text, sizeof text, 512000, 1000);
  EXPECT_STREQ(text, "전송속도 : 512KB/S");
  FormatSpeedText(text, sizeof text, 4096, 0);
  EXPECT_STREQ(text, "전송속도 : 4096KB/S");
}

TEST(ProgressText, SizeFiguresAndProgressPosition) {
  // Sizes in whole megabytes (2^20 bytes) and the rest in units of 10240 bytes,
  // two digits with a leading zero, capped at 99 (the rest reaches 102).
  struct Size {
    unsigned received, total;
    const char* text;
  };
  // 1572864 is 1 MB and 524288 bytes; 524288 / 10240 = 51.2 shows as 51. One byte short of five
  // units shows 04, and 1048575 bytes, 102 units, show 99.
  const Size sizes[] = {
      {0, 1572864, "파일을 받는중...  (0.00/1.51 MB)"},
      {2590000, 3239539, "파일을 받는중...  (2.48/3.09 MB)"},
      {1048576 + 10240 * 5, 30 << 20, "파일을 받는중...  (1.05/30.00 MB)"},
      {1048576 + 10240 * 5 - 1, 1048576 + 10240 * 10, "파일을 받는중...  (1.04/1.10 MB)"},
      {1048576 + 10240 * 99, 1048576 + 10240 * 100, "파일을 받는중...  (1.99/1.99 MB)"},
      {1048575, 1048576, "파일을 받는중...  (0.99/1.00 MB)"},
      {10239, 10240, "파일을 받는중...  (0.00/0.01 MB)"},
      {300000, 1572864, "파일을 받는중...  (0.29/1.51 MB)"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, "파일을 받는중...  (4095.99/4095.99 MB)"},
  };
  char text[128];
  for (const Size& c : sizes) {
    FormatReceivedText(text, sizeof text, c.received, c.total);
    EXPECT_STREQ(text, c.text) << c.received << " of " << c.total;
  }
  // The opening text has a bare 0 where the later ones have 0.00; the total keeps the same
  // rounding down and cap.
  FormatStartText(text, sizeof text, 1572864);
  EXPECT_STREQ(text, "파일을 받는중...  (0/1.51 MB)");
  FormatStartText(text, sizeof text, 3239539);
  EXPECT_STREQ(text, "파일을 받는중...  (0/3.09 MB)");
  FormatStartText(text, sizeof text, 1048575);
  EXPECT_STREQ(text, "파일을 받는중...  (0/0.99 MB)");

  // A 30 MB package moves the bar evenly up to 200 and never wraps.
  const unsigned total = 30u << 20;
  int last = 0;
  // 200 x received passes 32 bits at about 21.5 million bytes, inside this loop, so a wrapped
  // product would make the position fall. The step does not divide the total, so the full position
  // is checked after the loop.
  for (unsigned received = 0; received <= total; received += 512 * 97) {
    int position = ProgressPosition(received, total);
    EXPECT_GE(position, last);
    EXPECT_LE(position, 200);
    last = position;
  }
  EXPECT_EQ(ProgressPosition(total, total), 200);
  EXPECT_EQ(ProgressPosition(total / 2, total), 100);
  EXPECT_EQ(ProgressPosition(0xFFFFFFFFu, 0xFFFFFFFFu), 200);
  // A total of zero gives position 0 instead of a division by zero.
  EXPECT_EQ(ProgressPosition(3, 0), 0);
  EXPECT_EQ(ProgressPosition(1, 3), 66);
}

TEST(ProgressText, InstalledFileTextCutsAtACharacterStart) {
  struct Case {
    const char* what;
    std::string path;
    std::string shown;
  };
  const std::string fifty(50, 'a');
  // Both bytes have the high bit set, so the byte at the cut does not tell by itself whether a
  // character starts there.
  const std::string hangul = "\xc7\xd1";  // one double-byte character
  // 45-byte tail that begins with a double-byte character: shown from the next one.
  const std::string tail45 = hangul + std::string(43, 'b');
  // Up to 44 bytes are shown whole; a longer path becomes "..." and its last 44 bytes. In "xxxxx"
  // + tail45, 50 bytes long, the cut at index 6 hits the second byte of the character at 5, so
  // that byte goes too and 43 remain. With "xxxx" in front of two characters, index 6 starts the
  // second one and all 44 stay.
  const Case cases[] = {
      {"short", "C:\\Pindo\\Pindo.exe", "설치파일 : C:\\Pindo\\Pindo.exe"},
      {"44 bytes", std::string(44, 'c'), "설치파일 : " + std::string(44, 'c')},
      {"45 bytes", std::string(45, 'c'), "설치파일 : ..." + std::string(44, 'c')},
      {"50 single bytes", fifty, "설치파일 : ..." + fifty.substr(6)},
      {"tail begins inside a character", "xxxxx" + tail45, "설치파일 : ..." + std::string(43, 'b')},
      {"tail begins at a character", "xxxx" + hangul + hangul + std::string(42, 'd'),
       "설치파일 : ..." + hangul + std::string(42, 'd')},
      {"a lead byte as the last byte", std::string(50, 'e') + "\xc7", "설치파일 : ..." + std::string(43, 'e') + "\xc7"},
  };
  for (const Case& c : cases) {
    char text[600];
    FormatInstalledText(text, sizeof text, c.path.c_str());
    EXPECT_EQ(std::string(text), c.shown) << c.what;
  }
}

}  // namespace
