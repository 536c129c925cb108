// The settings file: first start, corrections, migration, the user lists and the
// remembered credentials (through a stand-in cipher and key file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/result_slots.h"
#include "client/engine/server_list.h"
#include "client/engine/settings.h"
#include "tables_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Offsets of the stored head, as the file format gives them.
const size_t OFF_UPLOAD_LIMIT = 8, OFF_DOWNLOAD = 12, OFF_SHARE1 = 272, OFF_SHARE2 = 532, OFF_SHARE3 = 792;
// The folders before this are 260 bytes each, so the third share folder ends at 1052; the id and
// password fields here are 14 bytes apart.
const size_t OFF_HEAD_ID = 1066, OFF_HEAD_PASSWORD = 1080;
const size_t OFF_SAVE = 1108, OFF_AUTO = 1112, OFF_ADULT = 1116, OFF_SHARE2_ON = 1120, OFF_SHARE3_ON = 1124;
const size_t OFF_TITLE = 1128, OFF_CATEGORY = 1180, OFF_TOUR = 1184;
// A head is 1188 bytes. The full file adds 1024 records of 328 bytes (up to 337060), 20 history
// ids of 14 bytes (up to 337340) and 512 friends of 14 bytes, 344508 in all. The old file has the
// same layout with 512 records, which gives 176572.
const size_t HEAD = 1188, FULL = 344508, OLD = 176572, RECORD = 328;

// Goes through memcpy because an offset into the text need not be aligned for a u32. The caller
// sees to it that four bytes are there.
u32 GetU32(const std::string& b, size_t off) {
  u32 v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
// Overwrites in place and never lengthens the text, so b must already reach past the value.
void PutU32(std::string& b, size_t off, u32 v) { std::memcpy(&b[off], &v, 4); }
// Copies the terminator too but leaves the rest of the field as it was.
void PutText(std::string& b, size_t off, const char* text) { std::memcpy(&b[off], text, std::strlen(text) + 1); }
// Reads up to the first zero byte, so a field filled to its end would run on into the next one.
std::string TextAt(const std::string& b, size_t off) { return std::string(b.c_str() + off); }

// A head as a first start writes it.
std::string DefaultHead() {
  // Whatever is not set here is zero, so a new setting with another default has to be added here
  // or the exact comparisons with this head fail.
  std::string b(HEAD, '\0');
  PutU32(b, 0, 1);
  PutU32(b, OFF_UPLOAD_LIMIT, 10);
  PutText(b, OFF_TITLE, "제 서버입니다.");
  return b;
}

// A stored download record, written by its field offsets.
std::string StoredDownload(u16 state, const char* uploader, const char* subfolder, const char* name) {
  // The fields follow each other: state at 0, uploader at 2 (14 bytes), subfolder at 16 and name
  // at 144 (128 bytes each), then size at 272 and bytes received at 280.
  std::string r(RECORD, '\0');
  std::memcpy(&r[0], &state, 2);
  // strncpy writes no terminator when the text fills the field, which the test of overlong names
  // relies on.
  std::strncpy(&r[2], uploader, 14);
  std::strncpy(&r[16], subfolder, 128);
  std::strncpy(&r[144], name, 128);
  u64 size = 9000, received = 4000;
  std::memcpy(&r[272], &size, 8);
  std::memcpy(&r[280], &received, 8);
  for (size_t off = 296; off < RECORD; ++off) r[off] = '\x5A';  // run-time fields of the last run
  return r;
}

// The stand-in key file and cipher: a keyed XOR that keeps the length.
struct FakeKeyStore {
  // While this is false, reading fails and a write without the create flag does nothing.
  bool exists = false;
  std::string bytes;
  bool cryptFails = false;
  int cryptCalls = 0;
} store;

// Applying it twice gives the text back. A character equal to its key byte turns into zero, so the
// length has to travel separately: strlen on the result may stop early.
void XorText(char* text, u32 length, u8 key) {
  for (u32 i = 0; i < length; ++i) text[i] = static_cast<char>(text[i] ^ static_cast<u8>(key + 7 * i));
}
const u8 ID_KEY = 0x5A, PASSWORD_KEY = 0x33;
// Builds the expected cipher text apart from the code under test, without a terminator.
std::string Cipher(const char* text, u8 key) {
  std::string s(text);
  XorText(&s[0], static_cast<u32>(s.size()), key);
  return s;
}

// Works in place and serves for both directions, since the XOR undoes itself. On failure both
// texts stay as they came in.
int FakeCrypt(char* id, u32 idLength, char* password, u32 passwordLength, int) {
  ++store.cryptCalls;
  if (store.cryptFails) return 0;
  XorText(id, idLength, ID_KEY);
  XorText(password, passwordLength, PASSWORD_KEY);
  return 1;
}
// The rest of the structure is zero when fewer bytes are stored, and anything beyond its size is
// ignored.
int FakeRead(KeyFile* out) {
  if (!store.exists) return 0;
  std::memset(out, 0, sizeof *out);
  std::memcpy(out, store.bytes.data(), std::min(store.bytes.size(), sizeof *out));
  return 1;
}
// Answers 0 whether it wrote or skipped, so a test has to look at store to learn what happened.
int FakeWrite(const KeyFile* in, int create) {
  if (!store.exists && !create) return 0;
  store.exists = true;
  store.bytes.assign(reinterpret_cast<const char*>(in), sizeof *in);
  return 0;
}

// Lays out the 966 bytes expected in the key file: the id's cipher text at 14, the password's at
// 56 and zeros elsewhere.
std::string KeyFileWith(const std::string& idCipher, const std::string& passwordCipher) {
  std::string k(966, '\0');
  std::memcpy(&k[14], idCipher.data(), idCipher.size());
  std::memcpy(&k[56], passwordCipher.data(), passwordCipher.size());
  return k;
}

}  // namespace

// Runs each test on an empty folder of its own, with the fake key file in place of the real one
// and fixed program, Windows, system and root folders for the folder rules to compare with. Tests
// write or read Pindo.dat as raw bytes and compare those with the loaded globals.
class SettingsTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    dir = new TempDir();
    // The store is a global, so a key file left by the previous test has to go.
    store = FakeKeyStore{};
    keyFileOps = KeyFileOps{FakeCrypt, FakeRead, FakeWrite};
    CopyText(engineGlobals.programFolder, "C:\\Pindo");
    CopyText(engineGlobals.windowsFolder, "C:\\WINDOWS");
    CopyText(engineGlobals.systemFolder, "C:\\WINDOWS\\system32");
    CopyText(engineGlobals.driveRoot, "C:\\");
    std::memset(loginTarget.loginId, 0, sizeof loginTarget.loginId);
    std::memset(loginTarget.loginPassword, 0, sizeof loginTarget.loginPassword);
    SetDefaultSettings();
  }
  void TearDown() override {
    delete dir;
    // Takes the fakes out again so that tests of other fixtures do not run with them.
    keyFileOps = KeyFileOps{};
    TablesTest::TearDown();
  }
  std::string File() const { return dir->Read("Pindo.dat"); }
  TempDir* dir = nullptr;
};

TEST_F(SettingsTest, FirstStartWritesDefaultsAndTheListsGrowTheFile) {
  // An id left in memory must be cleared by the load, as nothing is remembered in a new file.
  CopyText(loginTarget.loginId, "stale");
  LoadSettings();
  EXPECT_EQ(File(), DefaultHead());
  EXPECT_EQ(settings.uploadLimit, 10u);
  EXPECT_STREQ(settings.serverTitle, "제 서버입니다.");
  EXPECT_STREQ(loginTarget.loginId, "");
  EXPECT_FALSE(store.exists);  // nothing remembered, no key file made

  // The last entry of each list is filled (1023, 19 and 511), so a wrong list length or offset
  // shows up at once.
  DownloadRecord& d = PutDownload(1023, "kim", "last.avi", DS_TRANSFERRING);
  d.received = 77;
  CopyText(idHistory[19], "visited");
  CopyText(friendList[511], "friend");
  SaveUserLists();  // no main window controls in this test: the file stays as it is
  EXPECT_EQ(File(), DefaultHead());
  WriteUserLists();
  std::string b = File();
  ASSERT_EQ(b.size(), FULL);
  EXPECT_EQ(b.substr(0, HEAD), DefaultHead());
  // 1188 + 1023 * 328 = 336732; this record ends at 337060, where the history begins.
  size_t last = HEAD + 1023 * RECORD;
  EXPECT_EQ(b[last], DS_TRANSFERRING);
  EXPECT_EQ(TextAt(b, last + 144), "last.avi");
  // The low byte of the 64-bit count of bytes received.
  EXPECT_EQ(b[last + 280], 77);
  EXPECT_EQ(TextAt(b, 337060 + 19 * 14), "visited");
  EXPECT_EQ(TextAt(b, 337340 + 511 * 14), "friend");

  // Saving the head again keeps the lists behind it.
  settings.tourState = 3;
  SaveSettings();
  std::string again = File();
  ASSERT_EQ(again.size(), FULL);
  EXPECT_EQ(GetU32(again, OFF_TOUR), 3u);
  // A head save must overwrite the first 1188 bytes and not cut the file there, or all lists would
  // be lost.
  EXPECT_EQ(again.substr(HEAD), b.substr(HEAD));
}

TEST_F(SettingsTest, DamagedFilesStartAgainFromDefaults) {
  // Empty, too short for a head, one byte over a head and one byte under a full file: a size that
  // matches no known layout counts as damage.
  for (size_t size : {size_t(0), size_t(1000), HEAD + 1, FULL - 1}) {
    SCOPED_TRACE(size);
    dir->Write("Pindo.dat", std::string(size, '\x11'));
    // Differs from the default, so the check below proves that the load reset it.
    settings.uploadLimit = 3;
    LoadSettings();
    EXPECT_EQ(File(), DefaultHead());
    EXPECT_EQ(settings.uploadLimit, 10u);
  }
  // The lists of a damaged file are not read.
  dir->Write("Pindo.dat", std::string(FULL - 1, '\x01'));
  // Called without LoadSettings before it, so it has to judge the file's size by itself.
  LoadUserLists();
  EXPECT_EQ(records.downloadCount, 0u);
}

struct LoadCase {
  const char* what;
  std::function<void(std::string&)> edit;  // on a default head
  std::function<void()> check;             // on the loaded values
  bool rewritten;                          // the correction is saved back
};

// Two kinds of correction are told apart. Numbers out of range and login flags that cannot hold
// are fixed and saved at once; texts and folders are fixed in memory and the file is left alone.
TEST_F(SettingsTest, CorrectionsAndFolderRulesAtLoad) {
  const LoadCase cases[] = {
      {"upload limit 0", [](std::string& b) { PutU32(b, OFF_UPLOAD_LIMIT, 0); },
       [] { EXPECT_EQ(settings.uploadLimit, 10u); }, true},
      {"upload limit 11", [](std::string& b) { PutU32(b, OFF_UPLOAD_LIMIT, 11); },
       [] { EXPECT_EQ(settings.uploadLimit, 10u); }, true},
      {"upload limit 1 stays", [](std::string& b) { PutU32(b, OFF_UPLOAD_LIMIT, 1); },
       [] { EXPECT_EQ(settings.uploadLimit, 1u); }, false},
      {"category 9", [](std::string& b) { PutU32(b, OFF_CATEGORY, 9); },
       [] { EXPECT_EQ(settings.serverCategory, 0u); }, true},
      {"category 6 stays", [](std::string& b) { PutU32(b, OFF_CATEGORY, 6); },
       [] { EXPECT_EQ(settings.serverCategory, 6u); }, false},
      {"automatic login without saved credentials",
       [](std::string& b) { PutU32(b, OFF_AUTO, 1); },
       [] {
         EXPECT_EQ(settings.autoLogin, 0u);
         EXPECT_EQ(settings.saveCredentials, 0u);
         EXPECT_STREQ(loginTarget.loginId, "");
       },
       true},
      {"remembering without a key file",
       [](std::string& b) {
         // SetUp leaves no key file, so there is nothing to log in with and both flags are
         // dropped.
         PutU32(b, OFF_SAVE, 1);
         PutU32(b, OFF_AUTO, 1);
       },
       [] {
         EXPECT_EQ(settings.autoLogin, 0u);
         EXPECT_EQ(settings.saveCredentials, 0u);
       },
       true},
      {"head id fields without remembering are dropped",
       [](std::string& b) {
         // Credentials in the clear in the head are ignored, even though the file keeps them.
         PutText(b, OFF_HEAD_ID, "abc");
         PutText(b, OFF_HEAD_PASSWORD, "def");
       },
       [] { EXPECT_STREQ(loginTarget.loginId, ""); }, false},
      {"empty title", [](std::string& b) { b[OFF_TITLE] = 0; },
       [] { EXPECT_STREQ(settings.serverTitle, "제 서버입니다."); }, false},
      {"unterminated title and folders",
       [](std::string& b) {
         // Both fields are filled to the last byte, so the loader has to end them itself: 259
         // characters of a 260-byte folder and 50 of the 52-byte title remain.
         std::memset(&b[OFF_TITLE], 'T', 52);
         std::memset(&b[OFF_DOWNLOAD], 'D', 260);
       },
       [] {
         EXPECT_EQ(std::strlen(settings.serverTitle), 50u);
         EXPECT_EQ(std::strlen(settings.downloadFolder), 259u);
       },
       false},
      {"disabled share folders are emptied",
       [](std::string& b) {
         // The switch for the second folder stays 0, so its text is dropped while the third,
         // switched on, is kept.
         PutText(b, OFF_SHARE2, "D:\\two");
         PutText(b, OFF_SHARE3, "D:\\three");
         PutU32(b, OFF_SHARE3_ON, 1);
       },
       [] {
         EXPECT_STREQ(settings.shareFolder2, "");
         EXPECT_STREQ(settings.shareFolder3, "D:\\three");
       },
       false},
      {"folders equal to the install folder",
       [](std::string& b) {
         PutText(b, OFF_DOWNLOAD, "C:\\Pindo");
         PutText(b, OFF_SHARE1, "C:\\Pindo");
       },
       [] {
         EXPECT_STREQ(settings.downloadFolder, "");
         EXPECT_STREQ(settings.shareFolder1, "");
       },
       false},
      {"share folders on the Windows and system folders and the drive root",
       [](std::string& b) {
         PutText(b, OFF_SHARE1, "C:\\WINDOWS");
         PutText(b, OFF_SHARE2, "C:\\WINDOWS\\system32");
         PutText(b, OFF_SHARE3, "C:\\");
         PutU32(b, OFF_SHARE2_ON, 1);
         PutU32(b, OFF_SHARE3_ON, 1);
         // The download folder may be the Windows folder; this rule is for shared folders.
         PutText(b, OFF_DOWNLOAD, "C:\\WINDOWS");
       },
       [] {
         EXPECT_STREQ(settings.shareFolder1, "");
         EXPECT_STREQ(settings.shareFolder2, "");
         EXPECT_STREQ(settings.shareFolder3, "");
         EXPECT_STREQ(settings.downloadFolder, "C:\\WINDOWS");
       },
       false},
      {"comparison is exact: other case and a trailing backslash stay",
       [](std::string& b) {
         PutText(b, OFF_SHARE1, "c:\\windows");
         PutText(b, OFF_SHARE2, "C:\\Pindo\\");
         PutU32(b, OFF_SHARE2_ON, 1);
       },
       [] {
         EXPECT_STREQ(settings.shareFolder1, "c:\\windows");
         EXPECT_STREQ(settings.shareFolder2, "C:\\Pindo\\");
       },
       false},
      {"download folder equal to the first share folder",
       [](std::string& b) {
         // Between these two the first share folder wins and the download folder is emptied.
         PutText(b, OFF_DOWNLOAD, "D:\\Music");
         PutText(b, OFF_SHARE1, "D:\\Music");
       },
       [] {
         EXPECT_STREQ(settings.downloadFolder, "");
         EXPECT_STREQ(settings.shareFolder1, "D:\\Music");
       },
       false},
      {"repeated share folders",
       [](std::string& b) {
         // Here the download folder stays: the second share folder repeats it and the third
         // repeats the first, so the two later ones are emptied.
         PutText(b, OFF_DOWNLOAD, "D:\\Down");
         PutText(b, OFF_SHARE1, "D:\\One");
         PutText(b, OFF_SHARE2, "D:\\Down");
         PutText(b, OFF_SHARE3, "D:\\One");
         PutU32(b, OFF_SHARE2_ON, 1);
         PutU32(b, OFF_SHARE3_ON, 1);
       },
       [] {
         EXPECT_STREQ(settings.downloadFolder, "D:\\Down");
         EXPECT_STREQ(settings.shareFolder2, "");
         EXPECT_STREQ(settings.shareFolder3, "");
       },
       false},
      {"third share folder equal to the second",
       [](std::string& b) {
         PutText(b, OFF_SHARE2, "D:\\Two");
         PutText(b, OFF_SHARE3, "D:\\Two");
         PutU32(b, OFF_SHARE2_ON, 1);
         PutU32(b, OFF_SHARE3_ON, 1);
       },
       [] {
         EXPECT_STREQ(settings.shareFolder2, "D:\\Two");
         EXPECT_STREQ(settings.shareFolder3, "");
       },
       false},
      {"plain values come through",
       [](std::string& b) {
         PutU32(b, 4, 1);
         PutU32(b, OFF_ADULT, 1);
         PutU32(b, OFF_TOUR, 2);
         PutText(b, OFF_TITLE, "영화 모음");
       },
       [] {
         EXPECT_EQ(settings.autoStartServer, 1u);
         EXPECT_EQ(settings.adultContent, 1u);
         EXPECT_EQ(settings.tourState, 2u);
         EXPECT_STREQ(settings.serverTitle, "영화 모음");
       },
       false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = DefaultHead();
    c.edit(b);
    dir->Write("Pindo.dat", b);
    // Puts the globals back to defaults, or a value loaded by the row before could pass for this
    // row's result.
    SetDefaultSettings();
    LoadSettings();
    c.check();
    std::string after = File();
    // Loading a file that holds just a head must not add the lists to it.
    ASSERT_EQ(after.size(), HEAD);
    if (c.rewritten) {
      EXPECT_NE(after, b);
      EXPECT_EQ(GetU32(after, OFF_UPLOAD_LIMIT), settings.uploadLimit);
      EXPECT_EQ(GetU32(after, OFF_CATEGORY), settings.serverCategory);
      EXPECT_EQ(GetU32(after, OFF_AUTO), settings.autoLogin);
      EXPECT_EQ(GetU32(after, OFF_SAVE), settings.saveCredentials);
    } else {
      EXPECT_EQ(after, b);  // the file keeps what it held until the next save
    }
  }
}

// Migration keeps the head and the 512 old records where they are, puts 512 empty records behind
// them and moves the history and friends to the end.
TEST_F(SettingsTest, OldFileMigratesWithItsListsInPlace) {
  std::string b = DefaultHead();
  PutU32(b, OFF_UPLOAD_LIMIT, 4);
  b += StoredDownload(DS_STOPPED, "kim", "", "first.avi");
  // Records 1 to 510 stay empty, so the first and last of the old table mark its ends.
  for (int i = 1; i < 511; ++i) b += std::string(RECORD, '\0');
  b += StoredDownload(DS_TRANSFERRING, "lee", "album", "last.mp3");
  std::string lists;
  // Each entry is padded to 14 bytes. The last history id ends in 'a' + 19 = 't', and friend 511
  // in 'A' + 511 % 26 = 'R'.
  for (int i = 0; i < 20; ++i) lists += std::string("hist") + char('a' + i) + std::string(9, '\0');
  for (int i = 0; i < 512; ++i) lists += std::string("fr") + char('A' + i % 26) + std::string(11, '\0');
  b += lists;
  ASSERT_EQ(b.size(), OLD);
  dir->Write("Pindo.dat", b);

  LoadSettings();
  EXPECT_EQ(settings.uploadLimit, 4u);
  std::string after = File();
  ASSERT_EQ(after.size(), FULL);
  // 169124 is 1188 + 512 * 328, the end of the old records.
  EXPECT_EQ(after.substr(0, 169124), b.substr(0, 169124));
  // 167936 is 512 * 328, the room for the added records, which must read as free.
  EXPECT_EQ(after.substr(169124, 167936), std::string(167936, '\0'));
  EXPECT_EQ(after.substr(337060), lists);

  // A record in memory but not in the file: the load has to replace the table, not merge into it.
  PutDownload(600, "stale", "x", DS_STOPPED);
  LoadUserLists();
  EXPECT_EQ(records.downloadCount, 2u);
  EXPECT_STREQ(records.downloads[0].fileName, "first.avi");
  EXPECT_STREQ(records.downloads[511].subfolder, "album");
  // It was stored as transferring, but no transfer survives a restart, so it comes back stopped.
  EXPECT_EQ(records.downloads[511].state, DS_STOPPED);
  EXPECT_EQ(records.downloads[600].state, DS_FREE);
  EXPECT_STREQ(idHistory[0], "hista");
  EXPECT_STREQ(idHistory[19], "histt");
  EXPECT_STREQ(friendList[511], "frR");

  // A migrated file is not migrated again.
  LoadSettings();
  EXPECT_EQ(File(), after);
}

// An unfinished download comes back as stopped. Free, complete or unknown states are dropped, and
// so are records whose name, subfolder or uploader fails the checks, since names from the file
// later form paths on disk.
TEST_F(SettingsTest, StoredDownloadsComeBackStoppedOrFreed) {
  struct Row {
    std::string record;
    bool kept;
  };
  // Exactly as long as their fields, so they are stored without a terminator.
  std::string longName(128, 'n'), longId(14, 'i'), longFolder(128, 'f');
  // A row's position is its record index, and 2, 16 and 17 are used by number further down; new
  // rows belong at the end.
  const Row rows[] = {
      {StoredDownload(DS_CONNECTING, "a", "", "1.avi"), true},
      {StoredDownload(DS_NO_SLOT, "a", "", "2.avi"), true},
      {StoredDownload(DS_STOPPED, "a", "sub", "3.avi"), true},
      {StoredDownload(DS_TRANSFERRING, "a", "", "4.avi"), true},
      {StoredDownload(DS_WAITING, "a", "", "5.avi"), true},
      {StoredDownload(DS_FREE, "a", "", "6.avi"), false},
      {StoredDownload(DS_COMPLETE, "a", "", "7.avi"), false},
      {StoredDownload(7, "a", "", "8.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "", ".."), false},
      {StoredDownload(DS_STOPPED, "a", "", ""), false},
      {StoredDownload(DS_STOPPED, "a", "", "..\\..\\evil.exe"), false},
      {StoredDownload(DS_STOPPED, "a", "", "C:evil.exe"), false},
      {StoredDownload(DS_STOPPED, "a", "..", "9.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "x/y", "10.avi"), false},
      {StoredDownload(DS_STOPPED, "a/b", "", "11.avi"), false},
      {StoredDownload(DS_STOPPED, "", "", "12.avi"), false},
      {StoredDownload(DS_STOPPED, longId.c_str(), longFolder.c_str(), longName.c_str()), true},
      // A folder download's subfolder is checked component by component.
      {StoredDownload(DS_STOPPED, "a", "Top\\Sub", "13.avi"), true},
      {StoredDownload(DS_TRANSFERRING, "a", "Top\\Sub\\영화", "14.avi"), true},
      {StoredDownload(DS_STOPPED, "a", "Top\\..", "15.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "Top\\CON", "16.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "Top\\", "17.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "\\Top", "18.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "Top\\Sub.", "19.avi"), false},
      {StoredDownload(DS_STOPPED, "a", "\xB0\\x", "20.avi"), false},
      // Names Windows would read as something else.
      {StoredDownload(DS_STOPPED, "a", "", "CON"), false},
      {StoredDownload(DS_STOPPED, "a", "", "nul.txt"), false},
      {StoredDownload(DS_STOPPED, "a", "", "..."), false},
      {StoredDownload(DS_STOPPED, "a", "", ".. "), false},
      {StoredDownload(DS_STOPPED, "a", "", "..\xFE"), false},
      // An id is no path: a portal id that reads as a device name stays.
      {StoredDownload(DS_STOPPED, "com1", "", "21.avi"), true},
  };
  std::string b = DefaultHead();
  for (const Row& r : rows) b += r.record;
  // Fills the table up to its 1024 records, so that the lists start at 337060.
  b += std::string(HEAD + 1024 * RECORD - b.size(), '\0');
  // Neither list contains a zero byte; the loader must cut every entry, or one id would run into
  // the next.
  b += std::string(280, 'h') + std::string(7168, 'f');
  ASSERT_EQ(b.size(), FULL);
  dir->Write("Pindo.dat", b);

  LoadUserLists();
  u32 kept = 0;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(i);
    const DownloadRecord& d = records.downloads[i];
    if (!rows[i].kept) {
      EXPECT_EQ(d.state, DS_FREE);
      // A dropped record is wiped as well as marked free, so its old name and 4000 bytes do not
      // linger.
      EXPECT_EQ(d.fileName[0], 0);
      EXPECT_EQ(d.received, 0u);
      continue;
    }
    ++kept;
    EXPECT_EQ(d.state, DS_STOPPED);
    EXPECT_EQ(d.received, 4000u);
    EXPECT_EQ(d.fileSize, 9000u);
    // These fields were stored as 0x5A bytes, so one taken over from the last run would show in
    // the sums.
    EXPECT_EQ(d.speed + d.lastSpeedTime + d.startTime + d.stopState + d.statusTextSet, 0u);
    EXPECT_EQ(d.startBytes + d.lastChargeTime + d.unitsCharged, 0u);
  }
  EXPECT_EQ(records.downloadCount, kept);
  const DownloadRecord& cut = records.downloads[16];
  // One byte of each field goes to the terminator: 127 of 128 and 13 of 14. The history and friend
  // ids are cut shorter, to 12.
  EXPECT_EQ(std::strlen(cut.fileName), 127u);
  EXPECT_EQ(std::strlen(cut.subfolder), 127u);
  EXPECT_EQ(std::strlen(cut.uploaderId), 13u);
  EXPECT_EQ(std::strlen(idHistory[0]), 12u);
  EXPECT_EQ(std::strlen(friendList[511]), 12u);
  EXPECT_STREQ(records.downloads[2].subfolder, "sub");

  // The loaded records are found as usual afterwards.
  EXPECT_EQ(FindDownloadRecord("3.avi", "sub"), 2);
  EXPECT_EQ(FindDownloadRecord("13.avi", "Top\\Sub"), 17);
}

// Two of the rows yield a zero byte within the cipher text, so a load that treated it as ordinary
// text would lose the id there.
TEST_F(SettingsTest, RememberedCredentialsRoundTrip) {
  struct Row {
    const char* id;
    const char* password;
  };
  const Row rows[] = {
      {"kim", "secret"},
      {"abcdefghijklm", "0123456789abc"},  // 13 characters in both
      {"Zq", "p"},                         // 'Z' ^ 0x5A: the first cipher byte is zero
      {"xay", "x3"},                       // 'a' ^ (0x5A + 7): a zero inside the id's cipher text
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    SetDefaultSettings();
    settings.saveCredentials = 1;
    settings.autoLogin = 1;
    CopyText(loginTarget.loginId, r.id);
    CopyText(loginTarget.loginPassword, r.password);
    ASSERT_EQ(SaveSettings(), 0);
    ASSERT_TRUE(store.exists);
    // All 966 bytes are compared. The 2-character id follows one of 13, so remains of the longer
    // one would be caught.
    EXPECT_EQ(store.bytes, KeyFileWith(Cipher(r.id, ID_KEY), Cipher(r.password, PASSWORD_KEY)));
    std::string head = File();
    EXPECT_EQ(head.substr(1052, 56), std::string(56, '\0'));  // never in the clear in the head

    // Emptied so that what the load returns can come from the key file alone.
    std::memset(loginTarget.loginId, 0, sizeof loginTarget.loginId);
    std::memset(loginTarget.loginPassword, 0, sizeof loginTarget.loginPassword);
    LoadSettings();
    EXPECT_STREQ(loginTarget.loginId, r.id);
    EXPECT_STREQ(loginTarget.loginPassword, r.password);
    EXPECT_EQ(settings.autoLogin, 1u);
    EXPECT_EQ(File(), head);  // nothing to correct
  }
}

TEST_F(SettingsTest, ForgettingCredentialsClearsTheKeyFile) {
  settings.saveCredentials = 1;
  CopyText(loginTarget.loginId, "kim");
  CopyText(loginTarget.loginPassword, "secret");
  SaveSettings();
  // Makes sure that there is something to clear; otherwise the check after the next save would
  // prove nothing.
  ASSERT_NE(store.bytes, std::string(966, '\0'));

  settings.saveCredentials = 0;
  EXPECT_EQ(SaveSettings(), 0);
  // The key file is overwritten with zeros and stays in place.
  EXPECT_EQ(store.bytes, std::string(966, '\0'));

  // A key file left from before is cleared by the load that drops the flag too.
  store.bytes = KeyFileWith(Cipher("kim", ID_KEY), "");
  std::string b = DefaultHead();
  PutU32(b, OFF_SAVE, 1);
  dir->Write("Pindo.dat", b);
  LoadSettings();  // a password is missing: both flags go off and are saved
  EXPECT_EQ(settings.saveCredentials, 0u);
  EXPECT_EQ(store.bytes, std::string(966, '\0'));

  // Without any key file nothing is created.
  store = FakeKeyStore{};
  SaveSettings();
  EXPECT_FALSE(store.exists);
}

// The two directions differ. A failed encryption turns remembering off, before the head is
// written; a failed decryption empties the id and password but leaves both flags and the file
// untouched, unlike a missing key file.
TEST_F(SettingsTest, CipherFailuresDropTheCredentials) {
  // Saving: nothing remembered, and remembering is switched off in the file.
  settings.saveCredentials = 1;
  CopyText(loginTarget.loginId, "kim");
  CopyText(loginTarget.loginPassword, "secret");
  store.cryptFails = true;
  SaveSettings();
  EXPECT_EQ(settings.saveCredentials, 0u);
  EXPECT_EQ(GetU32(File(), OFF_SAVE), 0u);
  EXPECT_FALSE(store.exists);

  // Loading: both are emptied, the flags stay as read.
  store = FakeKeyStore{};
  store.exists = true;
  store.bytes = KeyFileWith(Cipher("kim", ID_KEY), Cipher("secret", PASSWORD_KEY));
  std::string b = DefaultHead();
  PutU32(b, OFF_SAVE, 1);
  PutU32(b, OFF_AUTO, 1);
  dir->Write("Pindo.dat", b);
  store.cryptFails = true;
  LoadSettings();
  EXPECT_STREQ(loginTarget.loginId, "");
  EXPECT_STREQ(loginTarget.loginPassword, "");
  EXPECT_EQ(settings.saveCredentials, 1u);
  EXPECT_EQ(settings.autoLogin, 1u);
  EXPECT_EQ(File(), b);

  // Without a cipher at all, nothing is remembered either.
  keyFileOps = KeyFileOps{};
  CopyText(loginTarget.loginId, "kim");
  SaveSettings();
  EXPECT_EQ(settings.saveCredentials, 0u);
}

// The lists sit at fixed offsets behind the head, so a file without a valid head has to get the
// default one before they can be written.
TEST_F(SettingsTest, ListsWrittenWithoutASettingsFileGetAHeadFirst) {
  PutDownload(0, "kim", "a.avi", DS_STOPPED);
  WriteUserLists();
  std::string b = File();
  ASSERT_EQ(b.size(), FULL);
  EXPECT_EQ(b.substr(0, HEAD), DefaultHead());
  EXPECT_EQ(TextAt(b, HEAD + 144), "a.avi");

  // A damaged file is replaced the same way.
  dir->Write("Pindo.dat", std::string(5000, 'x'));
  WriteUserLists();
  EXPECT_EQ(File(), b);
}

// A save cut off half way (the hook stands in for a crash at that moment) leaves the
// lists of the last whole save, loadable; the next save replaces them and leaves
// nothing beside the file.
static int cutOffCalls = 0;
static int CutOff() {
  // Counted so that the test can tell that the hook was reached and the save really was
  // interrupted.
  ++cutOffCalls;
  return 0;
}

TEST_F(SettingsTest, ListsSaveCutOffHalfWayLeavesTheLastWholeLists) {
  LoadSettings();
  PutDownload(0, "kim", "old.avi", DS_STOPPED).received = 500;
  // Lies in the upper half of the table, where a save that stopped midway would lose it.
  PutDownload(1000, "lee", "far.avi", DS_WAITING);
  CopyText(friendList[3], "pal");
  CopyText(idHistory[0], "seen");
  WriteUserLists();
  const std::string before = File();
  ASSERT_EQ(before.size(), FULL);

  // Other lists, whose save is cut off.
  records.downloads[0].received = 900;
  // Cleared directly, which relies on the record in memory being as large as the stored one; the
  // count is lowered by hand to match.
  std::memset(&records.downloads[1000], 0, RECORD);
  --records.downloadCount;
  PutDownload(1001, "park", "new.avi", DS_CONNECTING);
  CopyText(friendList[3], "other");
  CopyText(idHistory[0], "later");
  cutOffCalls = 0;
  listsWriteHook = CutOff;
  WriteUserLists();
  // Must be reset before the save further down, or that one would be cut off too.
  listsWriteHook = nullptr;
  EXPECT_EQ(cutOffCalls, 1);
  // Compared as a bool, because EXPECT_EQ would print both 344508-byte texts on failure.
  EXPECT_TRUE(File() == before) << "the settings file changed";

  LoadUserLists();
  EXPECT_EQ(records.downloadCount, 2u);
  EXPECT_EQ(records.downloads[0].received, 500u);
  EXPECT_STREQ(records.downloads[1000].fileName, "far.avi");
  EXPECT_EQ(records.downloads[1001].state, DS_FREE);
  EXPECT_STREQ(friendList[3], "pal");
  EXPECT_STREQ(idHistory[0], "seen");

  // The next save is whole, and only the settings file is left in the folder.
  PutDownload(1001, "park", "new.avi", DS_CONNECTING);
  WriteUserLists();
  std::string after = File();
  ASSERT_EQ(after.size(), FULL);
  EXPECT_TRUE(after.substr(0, HEAD) == before.substr(0, HEAD)) << "the head changed";
  EXPECT_EQ(TextAt(after, HEAD + 1001 * RECORD + 144), "new.avi");
  EXPECT_EQ(TextAt(after, HEAD + 1000 * RECORD + 144), "far.avi");
  std::vector<std::string> names;
  // Any working file the save had used would appear here next to Pindo.dat.
  for (const auto& e : std::filesystem::directory_iterator(dir->path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Pindo.dat"});
}

// While a user is logged in, every change of the lists reaches the file within the
// gap, a transfer's end at once when the gap has passed; nothing is written while
// nobody is logged in (the lists then hold nothing of the file).
TEST_F(SettingsTest, ChangedListsReachTheFileWithinTheGap) {
  LoadSettings();
  ResultRecord hit = {};
  CopyText(hit.ownerId, "kim");
  CopyText(hit.fileName, "queued.avi");
  hit.fileSize = 5000;
  // Points at a local variable, so the slot is emptied again at the end of the test.
  resultSlots[0].records = &hit;
  resultSlots[0].recordCount = 1;

  engineGlobals.loggedIn = 0;
  PutDownload(0, "kim", "a.avi", DS_STOPPED);
  NoteUserListsChanged();
  // Neither note may count while logged out: even after the gap the file remains a bare head.
  NoteTransferEnded();
  testNow += LISTS_SAVE_GAP_MS;
  SaveUserListsWhenDue();
  EXPECT_EQ(File().size(), HEAD);

  engineGlobals.loggedIn = 1;
  testNow += LISTS_SAVE_GAP_MS;
  NoteTransferEnded();  // the gap has passed: saved at once
  ASSERT_EQ(File().size(), FULL);
  EXPECT_EQ(TextAt(File(), HEAD + 144), "a.avi");

  // Each event, then the slow tick within the gap and after it.
  const struct {
    const char* what;
    std::function<void()> event;
    std::function<bool(const std::string&)> saved;
  } events[] = {
      {"a record added", [] { AddDownloadRecord(0, 0, nullptr); },
       [](const std::string& b) { return TextAt(b, HEAD + RECORD + 144) == "queued.avi" && b[HEAD + RECORD] == 1; }},
      {"a state set", [] { SetDownloadState(1, DS_WAITING); },
       [](const std::string& b) { return b[HEAD + RECORD] == DS_WAITING; }},
      {"a record removed", [] { RemoveDownloadRecord(0); }, [](const std::string& b) { return b[HEAD] == DS_FREE; }},
      {"a friend added", [] { AddFriend("pal"); }, [](const std::string& b) { return TextAt(b, 337340) == "pal"; }},
      {"an id visited", [] { PushIdHistory("went"); },
       [](const std::string& b) { return TextAt(b, 337060) == "went"; }},
  };
  for (const auto& e : events) {
    SCOPED_TRACE(e.what);
    // 10 ms after the last save the tick must hold back; once the gap has been added, the same
    // tick writes.
    testNow += 10;
    e.event();
    SaveUserListsWhenDue();
    EXPECT_FALSE(e.saved(File())) << "saved within the gap";
    testNow += LISTS_SAVE_GAP_MS;
    SaveUserListsWhenDue();
    EXPECT_TRUE(e.saved(File()));
  }

  // A transfer's end within the gap waits for the gap's end too.
  testNow += 10;
  // Set directly, so the note on the next line is what makes the lists due for saving.
  records.downloads[1].received = 66;
  NoteTransferEnded();
  // The file still holds the 0 received from when the record was added.
  EXPECT_EQ(File()[HEAD + RECORD + 280], 0);
  testNow += LISTS_SAVE_GAP_MS;
  SaveUserListsWhenDue();
  EXPECT_EQ(File()[HEAD + RECORD + 280], 66);

  // Nothing noted: nothing written, whatever the tick.
  records.downloads[1].received = 77;
  testNow += 10 * LISTS_SAVE_GAP_MS;
  SaveUserListsWhenDue();
  EXPECT_EQ(File()[HEAD + RECORD + 280], 66);
  engineGlobals.loggedIn = 0;
  resultSlots[0].records = nullptr;
  resultSlots[0].recordCount = 0;
}

// A plain name can stand as one path component: no separator, colon or dots alone, no device name
// with or without an extension, and no ending such as a space or a stray 0xFE byte that would let
// it be read as another name.
TEST(PlainName, Rule) {
  const struct {
    const char* name;
    int plain;
  } rows[] = {{"a.txt", 1}, {"영화.avi", 1}, {"...", 0}, {"", 0},     {".", 0},
              {"..", 0},    {"a\\b", 0},     {"a/b", 0}, {"c:x", 0}, {"x:", 0},
              {"CON", 0},   {"nul.txt", 0},  {".. ", 0}, {"..\xFE", 0}};
  for (const auto& r : rows) EXPECT_EQ(IsPlainName(r.name), r.plain) << r.name;
}
