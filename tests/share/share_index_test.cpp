// The share index: the sharing rules, the scan over a folder tree, the limits, the
// table bytes, the packed archives and the lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/zip_archive.h"
#include "share_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

TEST_F(ShareTest, SharingRulesByNameAndSize) {
  struct Case {
    std::string name;
    u64 size;
    int shared;
  } cases[] = {
      {"movie.avi", 1, 1},
      {"empty.txt", 0, 0},
      {"Thumbs.db", 10, 0},
      {"thumbs.db", 10, 1},
      {"[Pindo-Share]-movie.avi", 10, 0},
      {"[pindo-share]-movie.avi", 10, 1},
      {"[Pindo-Share]", 10, 1},
      {"K-DRIFT.avi", 10, 0},
      {"K-DRIFTX.avi", 10, 1},
      {"K-QX.txt", 10, 0},
      {"k-qx.txt", 10, 1},
      {"K-QX", 10, 1},
      {std::string(127, 'a'), 10, 1},
      {std::string(128, 'a'), 10, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShareableFile(c.name.c_str(), c.size), c.shared) << c.name;
}

TEST_F(ShareTest, ExtensionsAndRootNames) {
  struct Ext {
    const char* name;
    const char* ext;
  } exts[] = {{"a.tar.gz", "GZ"}, {"clip.mpeg4x", "MPEG4"}, {".profile", "PROFI"}, {"README", ""},
              {"song.Mp3", "MP3"}, {"dot.", ""}};
  for (const Ext& e : exts) {
    // Room for five characters and the terminator, so mpeg4x is cut to MPEG4 and profile to PROFI.
    // The extension starts after the last dot, even a leading one, and comes out in upper case.
    char ext[6];
    ShareExtension(ext, e.name);
    EXPECT_STREQ(ext, e.ext) << e.name;
  }
  struct Root {
    const char* root;
    const char* name;
  } roots[] = {{"D:\\Movies", "Movies"}, {"E:", "E:"}, {"C:", "C:"}, {"D:\\a\\b c", "b c"}, {"\\x", "\\x"}};
  // The name is the text after the last backslash. A backslash at the very start does not split,
  // so \x keeps its whole text, as does a bare drive.
  for (const Root& r : roots) {
    char name[260];
    ShareRootName(name, sizeof name, r.root);
    EXPECT_STREQ(name, r.name) << r.root;
  }
}

// SetUp sets C:\WINDOWS and C:\WINDOWS\system32 as the system folders. The joined path is compared
// with case, so windows on C: and WINDOWS on D: are both entered. The . and .. entries must be
// refused, or a scan would keep walking through the same folders.
TEST_F(ShareTest, FoldersEnteredSkipTheSystemFoldersByExactPath) {
  EXPECT_EQ(IsEnteredFolder("C:", "WINDOWS"), 0);
  EXPECT_EQ(IsEnteredFolder("C:\\WINDOWS", "system32"), 0);
  EXPECT_EQ(IsEnteredFolder("C:", "windows"), 1);
  EXPECT_EQ(IsEnteredFolder("D:", "WINDOWS"), 1);
  EXPECT_EQ(IsEnteredFolder("C:", "."), 0);
  EXPECT_EQ(IsEnteredFolder("C:", ".."), 0);
  EXPECT_EQ(IsEnteredFolder("C:", "Music"), 1);
}

// A small tree: D:\Movies with a sub-folder, E:\ with the Windows folder.
static void BuildFixtureTree() {
  // The listing order decides the record order: Drama stands before notes.txt, so its file is
  // recorded between big.mkv and notes.txt.
  fakeTree["D:\\Movies"] = {{".", true, 0},           {"..", true, 0},
                            {"big.mkv", false, 5ull << 30}, {"Drama", true, 0},
                            {"Thumbs.db", false, 40},  {"notes.txt", false, 12}};
  fakeTree["D:\\Movies\\Drama"] = {{"a.avi", false, 700}, {"empty.avi", false, 0}};
  // The map's keys are case-sensitive, so both spellings have a listing of their own, and a test
  // can tell which of the two was entered.
  fakeTree["E:"] = {{"WINDOWS", true, 0}, {"windows", true, 0}, {"x.mp3", false, 3}};
  fakeTree["E:\\WINDOWS"] = {{"hidden.dll", false, 9}};
  fakeTree["E:\\windows"] = {{"seen.doc", false, 5}};
}

TEST_F(ShareTest, ScanRecordsDepthFirstAndWritesTheTableBytes) {
  BuildFixtureTree();
  // Must be set before the start, because the fake thread runs the whole scan inside
  // StartShareScan. With this path E:\WINDOWS is skipped and hidden.dll never shows up, while
  // E:\windows is entered.
  CopyText(engineGlobals.windowsFolder, "E:\\WINDOWS");
  void* thread = StartShareScan("D:\\Movies\\", "", "E:\\");
  EXPECT_NE(thread, nullptr);
  EXPECT_EQ(shareScanRunning, 1u);  // until the dialog has ended
  // The trailing backslash is cut from each root, and a root keeps its slot: the empty second one
  // does not move E: up.
  EXPECT_STREQ(shareIndex.roots[0], "D:\\Movies");
  EXPECT_STREQ(shareIndex.roots[2], "E:");

  // A folder's position in this table is its id. A parent is the id of the enclosing folder, and
  // 0xFFFF marks a root.
  ASSERT_EQ(shareIndex.folderCount, 4u);
  struct F {
    const char* path;
    const char* name;
    u16 parent;
  } folders[] = {{"D:\\Movies", "Movies", 0xFFFF}, {"D:\\Movies\\Drama", "Drama", 0},
                 {"E:", "E:", 0xFFFF}, {"E:\\windows", "windows", 2}};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_STREQ(shareIndex.folders[i].fullPath, folders[i].path);
    EXPECT_STREQ(shareIndex.folders[i].name, folders[i].name);
    EXPECT_EQ(shareIndex.folders[i].parent, folders[i].parent);
  }
  // A sub-folder is scanned at the point where it is listed, so seen.doc comes before x.mp3.
  // Thumbs.db and the empty empty.avi are left out.
  ASSERT_EQ(shareIndex.fileCount, 5u);
  const char* names[] = {"big.mkv", "a.avi", "notes.txt", "seen.doc", "x.mp3"};
  u16 owners[] = {0, 1, 0, 3, 2};
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_STREQ(shareIndex.files[i].fileName, names[i]);
    EXPECT_EQ(shareIndex.files[i].folder, owners[i]);
  }
  EXPECT_STREQ(shareIndex.files[0].ext, "MKV");
  EXPECT_STREQ(GetShareItemFolderPath(1), "D:\\Movies\\Drama");
  // There are five files, so index 5 is the first one past the end and gives null.
  EXPECT_EQ(GetShareItemFolderPath(5), nullptr);

  std::vector<u8> table;
  WriteShareFileTable(table);
  // Each record is a length byte, the name without terminator, the folder id in two bytes, then
  // the size as its bits 32 to 39 in one byte and its low 32 bits in four. Numbers are stored low
  // byte first: 700 is 0x2BC, written BC 02 00 00.
  const u8 golden[] = {
      7, 'b', 'i', 'g', '.', 'm', 'k', 'v', 0, 0, 1, 0, 0, 0, 0x40,  // 5 GiB: byte 1, word 0x40000000
      5, 'a', '.', 'a', 'v', 'i', 1, 0, 0, 0xBC, 0x02, 0, 0,         // 700
      9, 'n', 'o', 't', 'e', 's', '.', 't', 'x', 't', 0, 0, 0, 12, 0, 0, 0,
      8, 's', 'e', 'e', 'n', '.', 'd', 'o', 'c', 3, 0, 0, 5, 0, 0, 0,
      5, 'x', '.', 'm', 'p', '3', 2, 0, 0, 3, 0, 0, 0,
  };
  EXPECT_EQ(table, std::vector<u8>(golden, golden + sizeof golden));

  // The same vector is passed again and must hold just the folder records afterwards, so the
  // writer replaces old content instead of appending.
  WriteShareFolderTable(table);
  // Unlike in the file table, the name length takes two bytes here. The parent id follows the
  // name, FF FF for a root.
  const u8 goldenFolders[] = {
      6, 0, 'M', 'o', 'v', 'i', 'e', 's', 0xFF, 0xFF,  5, 0, 'D', 'r', 'a', 'm', 'a', 0, 0,
      2, 0, 'E', ':', 0xFF, 0xFF,                      7, 0, 'w', 'i', 'n', 'd', 'o', 'w', 's', 2, 0,
  };
  EXPECT_EQ(table, std::vector<u8>(goldenFolders, goldenFolders + sizeof goldenFolders));
  EXPECT_NE(shareIndex.packedFileTable, nullptr);
  EXPECT_NE(shareIndex.packedFolderTable, nullptr);
}

TEST_F(ShareTest, ARescanStartsFromScratchAndAFailedThreadStartEndsTheScan) {
  BuildFixtureTree();
  StartShareScan("D:\\Movies", "", "");
  EXPECT_EQ(shareIndex.fileCount, 3u);
  // Drama keeps its own listing in the map but is no longer reachable from the root, so one file
  // and one folder remain.
  fakeTree["D:\\Movies"] = {{"only.avi", false, 1}};
  shareScanRunning = 0;  // the first scan's dialog has ended
  StartShareScan("D:\\Movies", "", "");
  EXPECT_EQ(shareIndex.fileCount, 1u);
  EXPECT_EQ(shareIndex.folderCount, 1u);
  EXPECT_EQ(shareIndex.folders[1].fullPath, nullptr);  // the old sub-folder's texts are gone

  // A start while a scan still runs leaves that scan alone.
  int starts = fakeThreadStarts;
  // The refusal comes before anything is changed: no thread is started, and the roots and records
  // stay as they were.
  EXPECT_EQ(StartShareScan("X:\\other", "", ""), nullptr);
  EXPECT_EQ(fakeThreadStarts, starts);
  EXPECT_EQ(shareIndex.fileCount, 1u);
  EXPECT_STREQ(shareIndex.roots[0], "D:\\Movies");

  shareScanRunning = 0;
  fakeThreadFails = true;
  // The failing fake returns before it runs the scan, so the count of zero shows that the old
  // records are cleared before the thread is started.
  EXPECT_EQ(StartShareScan("D:\\Movies", "", ""), nullptr);
  EXPECT_EQ(shareIndex.fileCount, 0u);
}

TEST_F(ShareTest, NothingShareableIsFoundOrRecorded) {
  fakeTree["F:\\junk"] = {{"Thumbs.db", false, 5},       {"zero.avi", false, 0},
                          {"[Pindo-Share]-x.avi", false, 5}, {"K-DRIFT.exe", false, 5},
                          {"K-QX.dat", false, 5},        {"deeper", true, 0}};
  fakeTree["F:\\junk\\deeper"] = {{"zero2.avi", false, 0}};
  EXPECT_EQ(HasShareableFiles("F:\\junk", "", ""), 0);
  EXPECT_EQ(FolderHasShareableFile("F:\\junk\\"), 0);
  StartShareScan("F:\\junk", "", "");
  // Folders get a record even when nothing in them can be shared.
  EXPECT_EQ(shareIndex.folderCount, 2u);
  EXPECT_EQ(shareIndex.fileCount, 0u);

  fakeTree["F:\\junk\\deeper"].push_back({"real.avi", false, 1});
  // An empty root and one that cannot be listed are passed over, and the third is searched down
  // into deeper, where real.avi now lies.
  EXPECT_EQ(HasShareableFiles("", "G:\\missing", "F:\\junk\\"), 1);
  EXPECT_EQ(FolderHasShareableFile("G:\\missing"), 0);
  // The path has 263 characters. It does have a listing with a shareable file, so the 0 comes from
  // the length and not from a missing folder.
  std::string deep = "F:\\" + std::string(260, 'd');
  fakeTree[deep] = {{"a.avi", false, 1}};
  EXPECT_EQ(FolderHasShareableFile(deep.c_str()), 0);  // beyond the path limit
}

TEST_F(ShareTest, TheFileLimitEndsTheScanKeepingWhatWasFound) {
  std::vector<FakeEntry>& root = fakeTree["A:\\many"];
  for (u32 i = 0; i < MAX_SHARE_FILES + 5; ++i) root.push_back({"f" + std::to_string(i), false, 1});
  root.push_back({"later", true, 0});
  fakeTree["A:\\many\\later"] = {{"no.avi", false, 1}};
  fakeTree["B:\\second"] = {{"no2.avi", false, 1}, {"sub", true, 0}};
  StartShareScan("A:\\many", "B:\\second", "");
  EXPECT_EQ(shareIndex.fileCount, MAX_SHARE_FILES);
  // Files are numbered from f0, so the last one kept is f32767 and the five after it are dropped.
  // The folder later, listed after them, is not entered either.
  EXPECT_STREQ(shareIndex.files[MAX_SHARE_FILES - 1].fileName, "f32767");
  ASSERT_EQ(shareIndex.folderCount, 2u);  // the second root's record, nothing under it
  EXPECT_STREQ(shareIndex.folders[1].fullPath, "B:\\second");
}

TEST_F(ShareTest, TheFolderLimitAddsNoFurtherFolder) {
  std::vector<FakeEntry>& root = fakeTree["A:\\tree"];
  for (u32 i = 0; i < MAX_SHARE_FOLDERS + 3; ++i) root.push_back({"d" + std::to_string(i), true, 0});
  root.push_back({"after.avi", false, 1});
  fakeTree["A:\\tree\\d0"] = {{"first.avi", false, 1}};
  fakeTree["B:\\other"] = {{"x.avi", false, 1}};
  StartShareScan("A:\\tree", "B:\\other", "");
  EXPECT_EQ(shareIndex.folderCount, MAX_SHARE_FOLDERS);
  EXPECT_EQ(shareIndex.fileCount, 1u);
  // The root takes record 0, so d0 is record 1 and d8190 fills the last one, 8191. The next folder
  // ends the scan: after.avi and the second root are not recorded, and first.avi in d0 is the one
  // file.
  EXPECT_STREQ(shareIndex.folders[MAX_SHARE_FOLDERS - 1].name, "d8190");
}

TEST_F(ShareTest, APathBeyondTheLimitIsNotRead) {
  // C:\share and a backslash make 9 characters, so the joined path has 260, which is already too
  // long. The folder still gets its record, but neither its content nor after.avi, listed behind
  // it, is read.
  std::string longName(251, 'n');
  fakeTree["C:\\share"] = {{longName, true, 0}, {"after.avi", false, 1}};
  fakeTree["C:\\share\\" + longName] = {{"inside.avi", false, 1}};
  StartShareScan("C:\\share", "", "");
  EXPECT_EQ(shareIndex.fileCount, 0u);  // the limit ends the scan quietly
  EXPECT_EQ(shareIndex.folderCount, 2u);
}

TEST_F(ShareTest, TotalGigabytesRoundDownAndAreAtLeastOne) {
  EXPECT_EQ(GetShareTotalGigabytes(), 1u);
  // About 0.4 GiB in total. The minimum of one applies to the sum, not to each file, or this would
  // give 300.
  for (int i = 0; i < 300; ++i) PutFile("f", (4ull << 30) / 10 / 300);
  EXPECT_EQ(GetShareTotalGigabytes(), 1u);
  shareIndex.fileCount = 0;
  // 3.99 GiB counts as 3. With the 1024 GiB of the next file the sum is 1027.99, which gives 1027.
  PutFile("a", (3ull << 30) + (99ull << 30) / 100);
  EXPECT_EQ(GetShareTotalGigabytes(), 3u);
  PutFile("b", 1ull << 40);
  EXPECT_EQ(GetShareTotalGigabytes(), 1027u);
}

TEST_F(ShareTest, FindNextShareMatchAndIsFileShared) {
  PutFile("xABCx.txt", 10);
  PutFile("other.doc", 20);
  PutFile("abc.avi", 30);
  struct Case {
    const char* query;
    const char* filter;
    int start;
    int found;
  } cases[] = {{"abc", "", 0, 0}, {"abc", "tx", 0, 0}, {"abc", "doc", 0, -1}, {"abc", "", 1, 2},
               {"abc", "", 3, -1}, {"", "", 1, 1},   {"ABC", "AV", 0, 2},         {"zzz", "", 0, -1},
               {"abc", "", 99, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(FindNextShareMatch(c.query, c.filter, c.start), c.found) << c.query << "/" << c.filter << "@" << c.start;
  EXPECT_EQ(IsFileShared("xABCx.txt", 10), 1);
  EXPECT_EQ(IsFileShared("xabcx.txt", 10), 0);
  EXPECT_EQ(IsFileShared("xABCx.txt", 11), 0);
}

// A full index, names of every length from 1 to 127 and sizes across the 32-bit
// boundary: the file table holds, entry by entry, the length byte, the name, the
// folder index (u16), the size's high byte and its low word (u32), little-endian.
TEST_F(ShareTest, AFullIndexWritesEveryEntryInOrder) {
  std::vector<FakeEntry> listing;
  for (u32 i = 0; i < MAX_SHARE_FILES; ++i) {
    size_t length = 1 + i % SHARE_NAME_MAX;
    std::string name = std::to_string(i) + "_";
    name.resize(std::max(length, name.size()), static_cast<char>('a' + i % 26));
    u64 size = (static_cast<u64>(i % 7) << 32) | (0xFFFFFFFFu - i * 2654435761u % 0xFFFFFFFFu);
    if (name.size() > SHARE_NAME_MAX) name.resize(SHARE_NAME_MAX);
    listing.push_back({name, false, size});
  }
  fakeTree["D:\\Big"] = {{"one", true, 0}, {"two", true, 0}};
  fakeTree["D:\\Big\\one"] = std::vector<FakeEntry>(listing.begin(), listing.begin() + 1000);
  fakeTree["D:\\Big\\two"] = std::vector<FakeEntry>(listing.begin() + 1000, listing.end());
  StartShareScan("D:\\Big", "", "");
  ASSERT_EQ(shareIndex.fileCount, MAX_SHARE_FILES);

  std::vector<u8> expected;
  for (u32 i = 0; i < MAX_SHARE_FILES; ++i) {
    const FakeEntry& e = listing[i];
    u16 folder = i < 1000 ? 1 : 2;
    u32 low = static_cast<u32>(e.size);
    expected.push_back(static_cast<u8>(e.name.size()));
    expected.insert(expected.end(), e.name.begin(), e.name.end());
    const u8 tail[] = {static_cast<u8>(folder), static_cast<u8>(folder >> 8), static_cast<u8>(e.size >> 32),
                       static_cast<u8>(low), static_cast<u8>(low >> 8), static_cast<u8>(low >> 16),
                       static_cast<u8>(low >> 24)};
    expected.insert(expected.end(), tail, tail + sizeof tail);
  }
  std::vector<u8> table = {9, 9, 9};  // a previous table is replaced, not extended
  WriteShareFileTable(table);
  ASSERT_EQ(table.size(), expected.size());
  EXPECT_TRUE(table == expected);

  // The scan packed the table while listing: it unpacks to the same bytes, and its
  // archive is the one packing the whole table afterwards makes (but for the time).
  std::vector<unsigned char> byScan(shareIndex.packedFileTable,
                                    shareIndex.packedFileTable + shareIndex.packedFileTableSize);
  ZipReader reader;
  reader.OpenMemory(byScan.data(), byScan.size());
  ASSERT_EQ(reader.GetCount(), 1);
  EXPECT_EQ(reader.GetEntry(0).name, "pindo.dat");
  std::vector<unsigned char> unpacked = reader.ExtractToMemory(0, expected.size());
  EXPECT_TRUE(unpacked == expected);
  reader.Close();
  ASSERT_EQ(PackShareTables(), 1);
  std::vector<unsigned char> afterwards(shareIndex.packedFileTable,
                                        shareIndex.packedFileTable + shareIndex.packedFileTableSize);
  ASSERT_EQ(byScan.size(), afterwards.size());
  for (size_t i : {10, 11, 12, 13}) byScan[i] = afterwards[i] = 0;  // the entry's time and date
  size_t central = byScan.size() - 22 - 46 - std::strlen("pindo.dat");
  for (size_t i = central + 12; i < central + 16; ++i) byScan[i] = afterwards[i] = 0;
  EXPECT_TRUE(byScan == afterwards);
  WriteShareFolderTable(table);
  const u8 folders[] = {3, 0, 'B', 'i', 'g', 0xFF, 0xFF, 3, 0, 'o', 'n', 'e', 0, 0, 3, 0, 't', 'w', 'o', 0, 0};
  EXPECT_EQ(table, std::vector<u8>(folders, folders + sizeof folders));
}

#ifndef _WIN32
// Python's zipfile reads the packed archive back: one entry of the expected name
// holding the table bytes.
static void ExpectPythonReads(const std::string& archive, const char* entry, const std::vector<u8>& table) {
  std::ofstream("archive.zip", std::ios::binary).write(archive.data(), static_cast<std::streamsize>(archive.size()));
  std::ofstream("expected.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  std::string command = std::string("python3 ") + PINDO_TEST_DATA + "/read_zip.py archive.zip " + entry + " expected.bin";
  EXPECT_EQ(std::system(command.c_str()), 0) << entry;
  std::filesystem::remove("archive.zip");
  std::filesystem::remove("expected.bin");
}
#endif

TEST_F(ShareTest, PackedTablesAreOneEntryArchivesBuiltWithoutFiles) {
  TempDir dir;
  // Files whose names an id could form: none is touched.
  dir.Write("pindo.dat", "settings");
  dir.Write("pindos.dat", "filter");
  dir.Write("pindotree.dat", "tree");
  BuildFixtureTree();
  MessageCapture boxes;
  StartShareScan("D:\\Movies", "E:", "");
  // Packing must raise no message box, and the three files counted below show that it leaves no
  // file behind.
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(dir.Read("pindo.dat"), "settings");
  EXPECT_EQ(dir.Read("pindos.dat"), "filter");
  EXPECT_EQ(dir.Read("pindotree.dat"), "tree");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3);

  // The size is passed because archive bytes can contain zeros, at which a plain C string would
  // end.
  std::string fileImage(reinterpret_cast<char*>(shareIndex.packedFileTable), shareIndex.packedFileTableSize);
  std::string folderImage(reinterpret_cast<char*>(shareIndex.packedFolderTable), shareIndex.packedFolderTableSize);
  // The signature of a ZIP local file header, so the archive starts directly with its entry.
  EXPECT_EQ(fileImage.substr(0, 4), std::string("PK\3\4"));
#ifndef _WIN32
  std::vector<u8> table;
  WriteShareFileTable(table);
  ExpectPythonReads(fileImage, "pindo.dat", table);
  WriteShareFolderTable(table);
  ExpectPythonReads(folderImage, "pindotree.dat", table);
  // An empty index packs as an archive of an empty entry.
  fakeTree.clear();
  // Without this the next start would be refused and the old archive would be checked again.
  shareScanRunning = 0;
  StartShareScan("Z:\\none", "", "");
  EXPECT_EQ(shareIndex.fileCount, 0u);
  ExpectPythonReads(std::string(reinterpret_cast<char*>(shareIndex.packedFileTable), shareIndex.packedFileTableSize),
                    "pindo.dat", {});
#endif
}
