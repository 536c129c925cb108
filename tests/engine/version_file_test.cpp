// The version file: each line's rules, the verdicts, and the updater's parameters.
#include <gtest/gtest.h>

#include <string>

#include "client/engine/version_file.h"

namespace {
// One version file and what ParseVersionFile should make of it when the running version is 1014.
// For VERSION_UNREADABLE the test compares the verdict alone.
struct Case {
  const char* what;
  std::string data;
  VersionVerdict verdict;
  const char* versionText;
  u16 version;
  const char* host;
  const char* package;
};
}  // namespace

TEST(VersionFile, Verdicts) {
  const std::string longHost(16, '1');
  // A package location of 159 characters still fits and one of 160 does not.
  const std::string pkg159(159, 'p'), pkg160(160, 'p');
  // The number keeps its low 16 bits: 66550 - 65536 = 1014 counts as current, and 2147483647
  // becomes 0xFFFF. A number too large for an int is unreadable instead of being cut.
  const Case cases[] = {
      {"current", "1014\r\n1.2.3.4\r\nhttp://x/p.zip", VERSION_CURRENT, "1014", 1014, "1.2.3.4", ""},
      {"update", "1015\r\n1.2.3.4\r\nhttp://h/Pindo15.zip\r\n", VERSION_UPDATE, "1015", 1015, "1.2.3.4",
       "http://h/Pindo15.zip"},
      {"maintenance", "018\r\n", VERSION_MAINTENANCE, "018", 18, "", ""},
      {"a letter", "10a4\r\n1.2.3.4\r\n", VERSION_UNREADABLE, "10a4", 0, "", ""},
      {"empty line 1 reads as 0", "\r\n1.2.3.4\r\nhttp://h/p.zip", VERSION_UPDATE, "", 0, "1.2.3.4", "http://h/p.zip"},
      {"low 16 bits", "66550\r\n1.2.3.4\r\n", VERSION_CURRENT, "66550", 1014, "1.2.3.4", ""},
      {"beyond an int", "99999999999\r\n1.2.3.4\r\n", VERSION_UNREADABLE, "99999999999", 0, "", ""},
      {"largest int", "2147483647\r\n1.2.3.4\r\nx", VERSION_UPDATE, "2147483647", 0xFFFF, "1.2.3.4", "x"},
      {"byte after CR skipped", "1014\rX1.2.3.4\rY", VERSION_CURRENT, "1014", 1014, "1.2.3.4", ""},
      {"no CR at all", "1014", VERSION_CURRENT, "1014", 1014, "", ""},
      {"line 1 too long", std::string(32, '1') + "\r\n", VERSION_UNREADABLE, "", 0, "", ""},
      {"line 2 too long", "1014\r\n" + longHost + "\r\n", VERSION_UNREADABLE, "1014", 1014, "", ""},
      {"line 3 at its room", "1\r\nh\r\n" + pkg159, VERSION_UPDATE, "1", 1, "h", pkg159.c_str()},
      {"line 3 too long", "1\r\nh\r\n" + pkg160, VERSION_UNREADABLE, "1", 1, "h", ""},
      {"empty data", "", VERSION_UPDATE, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionInfo info;
    VersionVerdict v = ParseVersionFile(c.data.data(), c.data.size(), 1014, info);
    EXPECT_EQ(v, c.verdict);
    // An unreadable file can stop the parsing halfway, so the fields are not compared.
    if (v == VERSION_UNREADABLE) continue;
    EXPECT_STREQ(info.versionText, c.versionText);
    EXPECT_EQ(info.version, c.version);
    EXPECT_STREQ(info.serverHost, c.host);
    EXPECT_STREQ(info.packageLocation, c.package);
  }
}

TEST(VersionFile, OnlyTheFirst1024BytesCount) {
  std::string data = "1\r\nh\r\n" + std::string(2000, 'p');
  VersionInfo info;
  EXPECT_EQ(ParseVersionFile(data.data(), data.size(), 1014, info), VERSION_UNREADABLE);  // 1018 > 159
  std::string tail = "1014\r\n1.2.3.4\r\n";
  tail.resize(1024, 'z');
  tail += "\r\n";
  EXPECT_EQ(ParseVersionFile(tail.data(), tail.size(), 1014, info), VERSION_CURRENT);
}

TEST(UpdaterParameters, LengthsAndTextsRunTogether) {
  char out[400];
  ASSERT_EQ(BuildUpdaterParameters("http://a.b/c/Pindo.zip", "1015", out, sizeof out), 1);
  // Each text follows its length in three digits: 22 characters of location, then 4 of version.
  EXPECT_STREQ(out, "022http://a.b/c/Pindo.zip0041015");
  ASSERT_EQ(BuildUpdaterParameters("123456789012345678901", "1015", out, sizeof out), 1);
  EXPECT_STREQ(out, "021123456789012345678901004" "1015");
  ASSERT_EQ(BuildUpdaterParameters("x", "", out, sizeof out), 1);
  EXPECT_STREQ(out, "001x000");
  // The result would need 3 + 7 + 3 + 1 characters and the ending zero, 15 bytes in all, so a room
  // of 8 is refused.
  EXPECT_EQ(BuildUpdaterParameters("toolong", "1", out, 8), 0);
}
