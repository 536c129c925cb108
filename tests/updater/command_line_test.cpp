// The updater's command line: lengths of exactly three digits, texts inside the line.
#include <gtest/gtest.h>

#include <string>

#include "updater/command_line.h"

namespace {

// Feeds whole command lines to ParseUpdaterParameters: a quoted program path, a space, then a
// location and a version, each preceded by its length in three digits. The table holds accepted
// and malformed lines, and a separate test covers a quote and a space inside the location.
// Accepted lines must return 1 and fill both buffers, malformed ones 0.
const char kPath[] = "\"C:\\Program Files\\Pindo\\PDUpdate.exe\" ";
const char kUrl21[] = "http://a.b/pindo.zip1";  // 21 characters

TEST(ParseUpdaterParameters, TableOfLines) {
  struct Case {
    const char* what;
    std::string line;
    const char* url;  // null: malformed
    const char* version;
  };
  const std::string url21 = kUrl21;
  const std::string url255(255, 'u');
  // The lengths alone divide the line, and nothing may be left over. In "0041015" + "0041015" the
  // first 004 takes "1015" as the location and the second takes "1015" as the version, although
  // more digits follow each length. With 003 before "1015" the version would be "101" and the
  // spare "5" makes the line malformed; with 005 a character is lacking.
  const Case cases[] = {
      {"the client's own format", kPath + std::string("021") + url21 + "0041015", kUrl21, "1015"},
      {"an empty version", kPath + std::string("021") + url21 + "000", kUrl21, ""},
      {"an empty location", kPath + std::string("000") + "0041015", "", "1015"},
      {"the longest location", kPath + std::string("255") + url255 + "0011", url255.c_str(), "1"},
      {"a quoted path without spaces", "\"PDUpdate.exe\" 003abc0011", "abc", "1"},
      {"a trailing space", kPath + std::string("021") + url21 + "0041015 ", nullptr, nullptr},
      {"a length of 256", kPath + std::string("256") + std::string(256, 'u') + "0011", nullptr, nullptr},
      {"a version length of 256", kPath + std::string("003abc256") + std::string(256, 'v'), nullptr, nullptr},
      {"a non-digit in the length", kPath + std::string("02a") + url21 + "0041015", nullptr, nullptr},
      {"a sign in the length", kPath + std::string("+21") + url21 + "0041015", nullptr, nullptr},
      {"a space in the length", kPath + std::string(" 21") + url21 + "0041015", nullptr, nullptr},
      {"a version length of two digits", kPath + std::string("021") + url21 + "04", nullptr, nullptr},
      {"a location running past the end", kPath + std::string("099") + url21 + "0041015", nullptr, nullptr},
      {"a version running past the end", kPath + std::string("021") + url21 + "0051015", nullptr, nullptr},
      {"a version shorter than the line", kPath + std::string("021") + url21 + "0031015", nullptr, nullptr},
      {"a length is three digits even when more follow", kPath + std::string("0041015") + "0041015", "1015", "1015"},
      {"no parameters", "\"C:\\PDUpdate.exe\"", nullptr, nullptr},
      {"a quote as the last character", "\"C:\\PDUpdate.exe", nullptr, nullptr},
      {"no quote at all", "PDUpdate.exe 003abc0011", nullptr, nullptr},
      {"an empty line", "", nullptr, nullptr},
      {"a line of 512 characters", kPath + std::string("255") + url255 + "255" +
                                       std::string(512 - (sizeof kPath - 1) - 3 - 255 - 3, 'v'),
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both buffers start as "x" so that an empty location or version passes only if the parser
    // really writes an empty string.
    char url[kParameterRoom] = "x", version[kParameterRoom] = "x";
    int parsed = ParseUpdaterParameters(c.line.c_str(), url, version);
    EXPECT_EQ(parsed, c.url ? 1 : 0);
    // The buffers are compared only for accepted lines; what a malformed line leaves in them is
    // not tested.
    if (c.url) {
      EXPECT_STREQ(url, c.url);
      EXPECT_STREQ(version, c.version);
    }
  }
}

TEST(ParseUpdaterParameters, ReadsOnlyTheParametersAfterTheFirstQuoteAndSpace) {
  // A quote inside the parameters is part of the location.
  char url[kParameterRoom], version[kParameterRoom];
  // 005 covers a, the quote, the space, b and c; 002 then covers "2x".
  ASSERT_EQ(ParseUpdaterParameters("\"P.exe\" 005a\" bc0022x", url, version), 1);
  EXPECT_STREQ(url, "a\" bc");
  EXPECT_STREQ(version, "2x");
}

}  // namespace
