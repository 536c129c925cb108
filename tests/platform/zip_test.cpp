// The ZIP layer against archives made by Info-ZIP and Python's zipfile (see
// data/make_fixtures.py), hostile archives, and the writer read back by both tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/output_file.h"
#include "platform/zip_archive.h"
#include "platform/zip_path.h"
#include "tests/support/data_path.h"
#include "tests/support/temp_dir.h"

namespace {

// The bytes that an extracted entry has to match. Tests compare them as whole strings, so a
// difference in length or a changed line ending counts as a failure.
std::string Source(const std::string& name) { return ReadFile(DataPath("source/" + name)); }

// Turns both kinds of slash into kPathSeparator over the whole path, the folder part included, so
// the result can be compared as a string with the path the reader shows. An entry name such as
// "sub/data.bin" can be passed as it stands in the archive.
std::string Joined(const std::string& folder, const std::string& relative) {
  std::string path = folder + kPathSeparator + relative;
  for (char& c : path)
    if (c == '/' || c == '\\') c = kPathSeparator;
  return path;
}

// Runs f, expecting it to throw an exception object of type E; returns its message.
template <typename E, typename F>
std::string ThrownMessage(F f) {
  // An empty result means that f threw nothing. The two bracketed texts keep that meaning clear:
  // an exception with an empty message gives "(no message)", and one of a type other than E gives
  // "(other exception)". Something thrown that is not a CException pointer passes through to the
  // test framework.
  try {
    f();
  } catch (CException* e) {
    char message[256];
    e->GetErrorMessage(message, sizeof message);
    // The exception arrives as a pointer and has to be released with Delete(). Its message and its
    // type are therefore taken first, because e may not be touched afterwards.
    bool expected = dynamic_cast<E*>(e) != nullptr;
    e->Delete();
    if (!expected) return "(other exception)";
    return message[0] ? message : "(no message)";
  }
  return "";
}

// One entry as a test expects it. A null source means the reader must report a directory, and then
// no bytes are compared.
struct Expected {
  const char* name;
  const char* source;  // file under data/source, or null for a directory entry
};

// The entries are listed in the order the archive holds them, since the test matches them to the
// reader's entries by index.
struct ToolArchive {
  const char* file;
  std::vector<Expected> entries;
};

// Checks names exactly, so a directory entry keeps its closing slash ("sub/"). The entry "-" is
// the name Info-ZIP gives to data it read from standard input. The 1 << 20 passed to the
// extraction is a limit of 1 MiB on the unpacked size.
TEST(ZipReader, ReadsArchivesOfIndependentTools) {
  const std::vector<ToolArchive> archives = {
      {"infozip_deflated.zip", {{"hello.txt", "hello.txt"}, {"sub/", nullptr}, {"sub/data.bin", "sub/data.bin"},
                                {"empty.txt", "empty.txt"}}},
      {"infozip_stored.zip", {{"hello.txt", "hello.txt"}, {"sub/", nullptr}, {"sub/data.bin", "sub/data.bin"},
                              {"empty.txt", "empty.txt"}}},
      {"infozip_stream.zip", {{"-", "sub/data.bin"}}},
      {"python_mixed.zip", {{"hello.txt", "hello.txt"}, {"sub/data.bin", "sub/data.bin"}, {"sub/", nullptr}}},
  };
  for (const ToolArchive& a : archives) {
    SCOPED_TRACE(a.file);
    ZipReader reader;
    ASSERT_EQ(ThrownMessage<CException>([&] { reader.Open(DataPath(a.file).c_str()); }), "");
    ASSERT_EQ(reader.GetCount(), static_cast<int>(a.entries.size()));
    for (int i = 0; i < reader.GetCount(); ++i) {
      const Expected& e = a.entries[static_cast<std::size_t>(i)];
      EXPECT_EQ(reader.GetEntry(i).name, e.name);
      EXPECT_EQ(reader.GetEntry(i).directory, e.source == nullptr);
      if (!e.source) continue;
      std::vector<unsigned char> bytes;
      EXPECT_EQ(ThrownMessage<CException>([&] { bytes = reader.ExtractToMemory(i, 1 << 20); }), "");
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Source(e.source)) << e.name;
    }
  }
}

// Guards the fixtures rather than the reader: if they were made again with other settings, the
// test above could still pass without covering stored data (method 0), deflated data (method 8) or
// a data descriptor (flag bit 3, sizes and checksum after the data). One reader opens three
// archives in turn without Close, so Open has to replace the archive it held.
TEST(ZipReader, FixturesUseTheFeaturesTheyStandFor) {
  ZipReader reader;
  reader.Open(DataPath("infozip_stream.zip").c_str());
  EXPECT_NE(reader.GetEntry(0).flags & 0x0008, 0) << "streamed entry carries a data descriptor";
  reader.Open(DataPath("infozip_stored.zip").c_str());
  EXPECT_EQ(reader.GetEntry(2).method, 0);
  reader.Open(DataPath("infozip_deflated.zip").c_str());
  EXPECT_EQ(reader.GetEntry(2).method, 8);
}

TEST(ZipReader, ExtractsIntoAFolderCreatingFoldersAndReplacingFiles) {
  TempDir dir;
  std::string target = dir.path();
  std::string sub = Joined(target, "sub");
  // Puts different content under the name of the first file entry, so that the comparison with the
  // source below shows a real replacement and not just a new file.
  dir.Write("hello.txt", "an older file that is replaced");

  ZipReader reader;
  reader.Open(DataPath("infozip_deflated.zip").c_str());
  char shown[512] = "";
  for (int i = 0; i < reader.GetCount(); ++i) {
    ASSERT_EQ(ThrownMessage<CException>([&] { reader.ExtractToFolder(i, target.c_str(), 65535, shown, sizeof shown); }), "");
    // The shown path of a directory entry has no closing slash. For "sub/" the last character that
    // is not a slash is at index 2, so substr(0, 3) gives "sub"; a file name passes through
    // unchanged.
    EXPECT_EQ(std::string(shown), Joined(target, reader.GetEntry(i).name.substr(0, reader.GetEntry(i).name.find_last_not_of('/') + 1)));
  }
  EXPECT_EQ(ReadFile(Joined(target, "hello.txt")), Source("hello.txt"));
  EXPECT_EQ(ReadFile(Joined(target, "sub/data.bin")), Source("sub/data.bin"));
  EXPECT_EQ(ReadFile(Joined(target, "empty.txt")), "");
  // No temporary file is left beside the entries.
  EXPECT_FALSE(std::ifstream(Joined(target, "hello.txt.pdz~")).good());

  // A shown-path room shorter than the path keeps its terminating NUL.
  char small[8];
  // Eight bytes of room hold seven characters and the NUL, hence the substr(0, 7) below. The cut
  // concerns just the shown text: the extraction still succeeds, as an exception here would escape
  // and fail the test.
  reader.ExtractToFolder(0, target.c_str(), 65535, small, sizeof small);
  EXPECT_EQ(std::string(small), Joined(target, "hello.txt").substr(0, 7));
}

// An archive is refused at one of two stages. If its structure can't be read, Open throws and the
// reader stays closed; if just one entry is bad or unsupported, Open succeeds and the failure
// comes when that entry is extracted, to memory as well as to a folder.
TEST(ZipReader, RefusesHostileAndUnsupportedArchives) {
  struct Case {
    const char* file;
    int entry;  // -1: Open itself must fail; otherwise the extraction of this entry
  };
  const Case cases[] = {
      {"truncated_file.zip", -1},
      {"infozip_zip64.zip", -1},
      {"bad_crc.zip", 0},
      {"truncated_data.zip", 1},
      {"infozip_encrypted.zip", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    ZipReader reader;
    std::string opened = ThrownMessage<CException>([&] { reader.Open(DataPath(c.file).c_str()); });
    if (c.entry < 0) {
      EXPECT_NE(opened, "");
      EXPECT_FALSE(reader.IsOpen());
      continue;
    }
    ASSERT_EQ(opened, "");
    EXPECT_NE(ThrownMessage<CZipException>([&] { reader.ExtractToMemory(c.entry, 1 << 20); }), "");
    // The folder has to be there before the good file is written, for an entry whose name begins
    // with "sub/".
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "sub");
    dir.Write(reader.GetEntry(c.entry).name, "the good file");
    EXPECT_NE(ThrownMessage<CZipException>([&] { reader.ExtractToFolder(c.entry, dir.path().c_str()); }), "");
    // A damaged entry leaves the file it would replace as it was.
    EXPECT_EQ(dir.Read(reader.GetEntry(c.entry).name), "the good file");
  }
}

TEST(ZipReader, RefusesDamagedFieldsWithoutReadingOutsideTheFile) {
  std::string good = ReadFile(DataPath("python_mixed.zip"));
  // The end record closes the archive, so it is searched from the back; the first central
  // directory header is searched from the front. The offsets in the cases below count from these
  // two signatures.
  std::size_t end = good.rfind("PK\x05\x06");
  std::size_t central = good.find("PK\x01\x02");
  ASSERT_NE(end, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // Stores v with its low byte first, as ZIP fields are kept. It writes four bytes whatever the
  // width of the field: 0x7FFF becomes FF 7F 00 00, so after a two-byte field the next two bytes
  // become zero.
  auto put32 = [](std::string& s, std::size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::size_t at;
    unsigned value;
  };
  // In the end record, +10 is the total entry count, +12 the directory size and +16 the directory
  // offset. In a central header, +28 is the name length and +42 the offset of the local header.
  // The value central + 4 points into the directory itself, where no local header can start.
  const Case cases[] = {
      {"directory offset past the end", end + 16, 0x7FFFFFF0u},
      {"directory size past the end", end + 12, 0x7FFFFFF0u},
      {"entry count larger than the directory", end + 10, 0x7FFFu},
      {"local offset past the directory", central + 42, static_cast<unsigned>(central + 4)},
      {"name length past the directory", central + 28, 0xFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Each case damages a fresh copy, so a refusal comes from that one change and not from an
    // earlier case.
    std::string bad = good;
    put32(bad, c.at, c.value);
    if (std::string(c.what).find("count") != std::string::npos) {
      // The count for this disk sits in the two bytes before the total, at end + 8. Copying the
      // total there gives FF 7F in both places; otherwise the reader could refuse the archive
      // because the counts differ, and the size check would go untested.
      bad[c.at - 2] = bad[c.at];  // entries on this disk must agree with the total
      bad[c.at - 1] = bad[c.at + 1];
    }
    if (std::string(c.what).find("name length") != std::string::npos) bad[c.at + 2] = bad[c.at + 3] = 0;
    dir.Write("bad.zip", bad);
    ZipReader reader;
    EXPECT_NE(ThrownMessage<CZipException>([&] { reader.Open("bad.zip"); }), "");
  }
}

TEST(ZipReader, HostileNamesAreRefusedAndNothingIsWrittenOutsideTheFolder) {
  TempDir dir;
  // The target lies one level below the temporary folder, so a name that climbs out by one step
  // would leave its file where the last loop looks for it.
  std::string target = Joined(dir.path(), "install");
  std::filesystem::create_directories(target);
  ZipReader reader;
  reader.Open(DataPath("hostile_names.zip").c_str());
  ASSERT_EQ(reader.GetCount(), 6);
  for (int i = 0; i < reader.GetCount(); ++i) {
    SCOPED_TRACE(reader.GetEntry(i).name);
    std::string thrown = ThrownMessage<CZipException>([&] { reader.ExtractToFolder(i, target.c_str()); });
    // Tests both directions at once: "ok.txt" must extract without an exception, and each other
    // entry must throw one.
    EXPECT_EQ(thrown.empty(), reader.GetEntry(i).name == "ok.txt");
  }
  EXPECT_EQ(ReadFile(Joined(target, "ok.txt")), "x");
  for (const char* outside : {"evil.txt", "b.txt", "w.txt", "abs.txt", "x.txt"})
    EXPECT_FALSE(std::ifstream(Joined(dir.path(), outside)).good()) << outside;
}

// Every file under a folder by its relative path in UTF-8, '/' between components.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    // The path is taken as UTF-8 and not in the system's code page, so the same expected strings
    // hold on Windows and elsewhere. The slash added to a folder makes an empty folder visible in
    // the list and tells it from a file.
    std::string name = std::filesystem::relative(item.path(), folder).generic_u8string();
    files.push_back(item.is_directory() ? name + "/" : name);
  }
  // A directory iterator gives no fixed order. Sorting by bytes makes the lists comparable: "sub/"
  // comes before "sub/big.bin", and names that start with a byte above 0x7F come after the ASCII
  // ones.
  std::sort(files.begin(), files.end());
  return files;
}

// Names flagged as UTF-8 (as common tools store names outside ASCII) are written
// under the names they stand for; the shown path is in the code page.
TEST(ZipReader, NamesFlaggedAsUtf8AreWrittenAsTheyAreMeant) {
  TempDir dir;
  ZipReader reader;
  reader.Open(DataPath("utf8_names.zip").c_str());
  ASSERT_EQ(reader.GetCount(), 3);
  // The coding belongs to the entry and not to the archive: the same file holds names of both
  // kinds.
  EXPECT_EQ(reader.GetEntry(0).Coding(), NAME_UTF8);
  EXPECT_EQ(reader.GetEntry(2).Coding(), NAME_CP949);
  char shown[512] = "";
  for (int i = 0; i < reader.GetCount(); ++i)
    ASSERT_EQ(ThrownMessage<CException>([&] { reader.ExtractToFolder(i, dir.path().c_str(), 65535, shown, sizeof shown); }), "")
        << i;
  // Three entries give four lines, because the folder of the last file has no entry of its own and
  // is made when that file is extracted.
  EXPECT_EQ(FilesUnder(dir.path()), (std::vector<std::string>{"caf\xc3\xa9.txt", "plain.txt", "\xed\x95\x9c\xea\xb8\x80/",
                                                             "\xed\x95\x9c\xea\xb8\x80/\xec\x84\xa4\xeb\xaa\x85\xec\x84\x9c.txt"}));
  {
    // u8path makes Windows open the name by its characters instead of reading the bytes in the
    // code page. The block closes the stream before the same entry is extracted over this file
    // again below; Windows would not let a file that is still open here be replaced.
    std::ifstream file(
        std::filesystem::u8path(dir.path() + "/\xed\x95\x9c\xea\xb8\x80/\xec\x84\xa4\xeb\xaa\x85\xec\x84\x9c.txt"),
        std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "\xec\x9d\xbd\xec\x96\xb4 \xeb\xb3\xb4\xec\x84\xb8\xec\x9a\x94\r\n");
  }
#ifdef _WIN32
  // The first entry's path as the dialog shows it: code page 949.
  ASSERT_EQ(ThrownMessage<CException>([&] { reader.ExtractToFolder(0, dir.path().c_str(), 65535, shown, sizeof shown); }), "");
  EXPECT_EQ(std::string(shown), Joined(dir.path(), "\xc7\xd1\xb1\xdb/\xbc\xb3\xb8\xed\xbc\xad.txt"));
#endif
}

// A failed extraction leaves no folder that it made behind once the caller removes
// them; folders that hold a file stay.
TEST(ZipReader, FoldersMadeForAFailedEntryCanBeRemovedAgain) {
  TempDir dir;
  ZipReader reader;
  reader.Open(DataPath("new_folder_bad.zip").c_str());
  ASSERT_EQ(reader.GetCount(), 2);
  CreatedFolders created;
  ASSERT_EQ(ThrownMessage<CException>([&] { reader.ExtractToFolder(0, dir.path().c_str(), 65535, nullptr, 0, &created); }), "");
  // Extracting "good.txt" needed no new folder, so nothing is recorded. The null pointer and the
  // zero in the call mean that no shown path is wanted.
  EXPECT_EQ(created.Count(), 0u);
  EXPECT_NE(ThrownMessage<CZipException>([&] { reader.ExtractToFolder(1, dir.path().c_str(), 65535, nullptr, 0, &created); }), "");
  // Both levels, "fresh" and "fresh/deeper", are recorded although the entry failed. This is what
  // lets the caller clean up after an exception.
  EXPECT_EQ(created.Count(), 2u);
  EXPECT_EQ(FilesUnder(dir.path()), (std::vector<std::string>{"fresh/", "fresh/deeper/", "good.txt"}));
  // A folder can be removed only once it is empty, so both levels disappear only if the inner one
  // goes first. The list is empty afterwards and can be used for the next extraction.
  created.RemoveEmpty();
  EXPECT_EQ(FilesUnder(dir.path()), (std::vector<std::string>{"good.txt"}));
  EXPECT_EQ(created.Count(), 0u);

  // A made folder that holds a file by now is kept.
  ZipReader other;
  other.Open(DataPath("infozip_deflated.zip").c_str());
  ASSERT_EQ(other.GetEntry(2).name, "sub/data.bin");
  other.ExtractToFolder(2, dir.path().c_str(), 65535, nullptr, 0, &created);
  // Just "sub" is counted: the folders recorded earlier were dropped by RemoveEmpty, and the count
  // does not include the file.
  EXPECT_EQ(created.Count(), 1u);
  created.RemoveEmpty();
  EXPECT_TRUE(std::ifstream(Joined(dir.path(), "sub/data.bin")).good());
}

// The disk room that files written through the ZIP layer may still take, for one scope.
class DiskRoom {
 public:
  // The limit lives outside this object, and the destructor sets it to unbounded instead of
  // restoring an earlier value. Two of these must therefore not be nested: the end of the inner
  // one would lift the limit of the outer one too.
  explicit DiskRoom(std::uint64_t bytes) { SetOutputRoomForTest(bytes); }
  ~DiskRoom() { SetOutputRoomForTest(kUnboundedOutput); }
};

// A disk that fills while an entry is written, in its first write, in a middle one
// or only in its last: the entry fails, a file it would replace stays as it was,
// and nothing of the entry is left in the folder.
TEST(ZipReader, AnEntryTheDiskTakesOnlyInPartFailsAndLeavesNothing) {
  TempDir dir;
  const std::string small(200, 's');
  std::string big;
  // Adds one byte per round until there are exactly 300000. The multiplication wraps around in
  // unsigned arithmetic and scatters the bytes, in the same way on each run.
  for (unsigned i = 0; big.size() < 300000; ++i) big += static_cast<char>((i * 2654435761u) >> 13);
  {
    ZipWriter writer;
    writer.Create("package.zip");
    writer.AddFile("small.txt", small.data(), small.size());
    writer.AddFile("sub/big.bin", big.data(), big.size());
    writer.Close();
  }
  ZipReader reader;
  reader.Open("package.zip");
  struct Case {
    int entry;
    std::uint64_t room;
  };
  // The room counts unpacked bytes. For each entry the cases go from no room, through one byte too
  // few, to an exact fit, which must succeed: 199 fails and 200 passes for the small entry, 299999
  // fails and 300000 passes for the big one.
  const Case cases[] = {
      {0, 0}, {0, 1}, {0, 199}, {0, 200},
      {1, 0}, {1, 65535}, {1, 65536}, {1, 300000 - 4465}, {1, 300000 - 1}, {1, 300000}, {1, 400000},
  };
  for (const Case& c : cases) {
    const std::string& bytes = c.entry == 0 ? small : big;
    const std::string name = reader.GetEntry(c.entry).name;
    const bool fits = c.room >= bytes.size();
    for (bool existing : {false, true}) {
      SCOPED_TRACE(name + " with room " + std::to_string(c.room) + (existing ? ", replacing a file" : ""));
      // Each run gets a folder of its own, so that leftovers of one run can't appear in the list
      // of another. Entry 1 with room 65536 and a file to replace uses "t1-65536r".
      const std::string folder =
          Joined(dir.path(), "t" + std::to_string(c.entry) + "-" + std::to_string(c.room) + (existing ? "r" : "n"));
      // Made beforehand in each run, also for the entry that does not need it. That is why "sub/"
      // stands in all the expected lists, even after a failure.
      std::filesystem::create_directories(Joined(folder, "sub"));
      if (existing) {
        // The stream is a temporary and closes at the end of the statement, so the old file is
        // complete before the extraction starts.
        std::ofstream(Joined(folder, name), std::ios::binary) << "the good file";
      }
      std::string failure;
      {
        // The limit ends with this block, before the folder is examined.
        DiskRoom room(c.room);
        failure = ThrownMessage<CFileException>([&] { reader.ExtractToFolder(c.entry, folder.c_str()); });
      }
      const std::vector<std::string> left = FilesUnder(folder);
      if (fits) {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(ReadFile(Joined(folder, name)), bytes);
        // The whole listing is compared, so a temporary file left beside the entry would fail the
        // test too. "small.txt" sorts before "sub/", hence the two orders.
        EXPECT_EQ(left, (std::vector<std::string>{c.entry == 0 ? "small.txt" : "sub/", c.entry == 0 ? "sub/" : "sub/big.bin"}));
      } else if (existing) {
        EXPECT_NE(failure, "");
        EXPECT_EQ(ReadFile(Joined(folder, name)), "the good file");
        EXPECT_EQ(left, (std::vector<std::string>{c.entry == 0 ? "small.txt" : "sub/", c.entry == 0 ? "sub/" : "sub/big.bin"}));
      } else {
        EXPECT_NE(failure, "");
        EXPECT_EQ(left, (std::vector<std::string>{"sub/"}));
      }
    }
  }
}

// An archive written to a disk that fills is a failure, not a shorter file.
TEST(ZipWriter, AnArchiveTheDiskTakesOnlyInPartIsAFailure) {
  TempDir dir;
  const std::string text(5000, 't');
  // Create, both AddFile calls and Close run inside one function, so a failure counts at whichever
  // step it is reported, even if it is the final Close.
  auto write = [&](const char* path) {
    ZipWriter writer;
    writer.Create(path);
    writer.AddFile("a.txt", text.data(), text.size());
    writer.AddFile("b.txt", "b", 1);
    writer.Close();
  };
  write("whole.zip");
  const std::uint64_t size = ReadFile("whole.zip").size();
  // The sizes cut the archive at different places. Forty bytes end inside the first entry, whose
  // header and name take 30 + 5; size - 22 leaves out just the end record, which is 22 bytes
  // without a comment; size - 1 loses the last byte. Exactly size must succeed and, coming last,
  // also replaces what the failed rounds may have left.
  for (std::uint64_t room : {std::uint64_t{0}, std::uint64_t{40}, size - 22, size - 1, size}) {
    SCOPED_TRACE(room);
    std::string failure;
    {
      DiskRoom limit(room);
      failure = ThrownMessage<CFileException>([&] { write("cut.zip"); });
    }
    if (room >= size) {
      EXPECT_EQ(failure, "");
      ZipReader reader;
      reader.Open("cut.zip");
      EXPECT_EQ(reader.GetCount(), 2);
    } else {
      EXPECT_NE(failure, "");
    }
  }
}

// Every single-byte change and every cut of a small archive is either read or
// refused with an exception object; under the sanitizers nothing reads out of bounds.
TEST(ZipReader, EveryDamagedOrCutVariantIsReadOrRefused) {
  TempDir dir;
  {
    ZipWriter writer;
    writer.Create("small.zip");
    writer.AddFile("a.txt", "hello hello hello hello", 23);
    writer.AddFile("sub/b.bin", "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    writer.Close();
  }
  const std::string good = dir.Read("small.zip");
  // Only exception objects derived from CException are caught. Anything else, such as a
  // std::bad_alloc caused by a damaged length, escapes and fails the test.
  auto tryAll = [&](const std::string& bytes) {
    dir.Write("variant.zip", bytes);
    ZipReader reader;
    try {
      reader.Open("variant.zip");
      for (int i = 0; i < reader.GetCount(); ++i) {
        // The inner handler lets the loop go on after a bad entry, so the entries behind it are
        // tried as well. The limit of 1 << 16 bounds the output that a damaged size field could
        // ask for.
        try {
          reader.ExtractToMemory(i, 1 << 16);
        } catch (CException* e) {
          e->Delete();
        }
      }
    } catch (CException* e) {
      e->Delete();
    }
  };
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (unsigned char value : {0x00, 0xFF, 0x80}) {
      std::string bad = good;
      bad[at] = static_cast<char>(value);
      tryAll(bad);
    }
  }
  // Starts at length zero, so the empty file is among the cuts.
  for (std::size_t length = 0; length < good.size(); ++length) tryAll(good.substr(0, length));
  SUCCEED();
}

TEST(ZipReader, AnArchiveWithoutEntriesOpensWithCountZero) {
  ZipReader reader;
  reader.Open(DataPath("python_empty.zip").c_str());
  EXPECT_EQ(reader.GetCount(), 0);
  // With no entries, index 0 is already out of range and must be refused with an exception.
  EXPECT_NE(ThrownMessage<CZipException>([&] { reader.ExtractToMemory(0, 100); }), "");
}

TEST(ZipReader, MissingFileThrowsAFileException) {
  TempDir dir;
  ZipReader reader;
  EXPECT_NE(ThrownMessage<CFileException>([&] { reader.Open("no-such.zip"); }), "");
}

TEST(ZipWriter, ArchivesAreReadBackByOurReaderAndIndependentTools) {
  TempDir dir;
  std::string big = Source("sub/data.bin");
  {
    ZipWriter writer;
    writer.Create("made.zip");
    writer.AddFile("share.dat", big.data(), big.size());
    writer.Close();
  }
  ZipReader reader;
  reader.Open("made.zip");
  ASSERT_EQ(reader.GetCount(), 1);
  EXPECT_EQ(reader.GetEntry(0).name, "share.dat");
  EXPECT_EQ(reader.GetEntry(0).method, 8);
  EXPECT_LT(reader.GetEntry(0).compressedSize, big.size());
  // The limit is inclusive: a limit equal to the unpacked size succeeds here, and one byte less is
  // refused two lines below.
  std::vector<unsigned char> back = reader.ExtractToMemory(0, big.size());
  EXPECT_EQ(std::string(back.begin(), back.end()), big);
  EXPECT_NE(ThrownMessage<CZipException>([&] { reader.ExtractToMemory(0, big.size() - 1); }), "") << "limit";
  reader.Close();

#ifndef _WIN32
  EXPECT_EQ(std::system("unzip -tq made.zip >/dev/null"), 0);
  // testzip() returns None if each entry's checksum matches. The expression is then False, which
  // sys.exit turns into status 0; a bad entry or another list of names gives 1.
  EXPECT_EQ(std::system("python3 -c \"import sys, zipfile; z = zipfile.ZipFile('made.zip');"
                        " sys.exit(z.testzip() is not None or z.namelist() != ['share.dat'])\""),
            0);
#endif
}

TEST(ZipWriter, AnEmptyFileAndSeveralFilesRoundTrip) {
  TempDir dir;
  ZipWriter writer;
  writer.Create("two.zip");
  writer.AddFile("empty", "", 0);
  writer.AddFile("folder/text", "hello", 5);
  // Close is what completes the archive here: the writer object stays alive to the end of the
  // test, so its destructor can't have done it before the reader opens the file.
  writer.Close();
  ZipReader reader;
  reader.Open("two.zip");
  ASSERT_EQ(reader.GetCount(), 2);
  EXPECT_TRUE(reader.ExtractToMemory(0, 10).empty());
  std::vector<unsigned char> text = reader.ExtractToMemory(1, 10);
  EXPECT_EQ(std::string(text.begin(), text.end()), "hello");
}

TEST(ZipWriter, AnArchiveBuiltInMemoryWritesNoFileAndReadsBack) {
  TempDir dir;
  std::string data(5000, 'x');
  ZipWriter writer;
  writer.CreateInMemory();
  writer.AddFile("id.dat", data.data(), data.size());
  writer.Close();
  std::vector<unsigned char> image = writer.TakeImage();
  // Checked before the test itself writes "image.zip" into the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // An archive without entries is a bare end record of 22 bytes, so a larger image holds at least
  // something of the entry.
  ASSERT_GT(image.size(), 22u);
  std::ofstream("image.zip", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  ZipReader reader;
  reader.Open("image.zip");
  ASSERT_EQ(reader.GetCount(), 1);
  EXPECT_EQ(reader.GetEntry(0).name, "id.dat");
  std::vector<unsigned char> back = reader.ExtractToMemory(0, data.size());
  EXPECT_EQ(std::string(back.begin(), back.end()), data);

  // A second archive from the same writer starts afresh.
  writer.CreateInMemory();
  writer.AddFile("b", "", 0);
  writer.Close();
  // The second archive has one empty entry with a shorter name. Had the first archive's bytes
  // stayed in the writer, its image would be larger and not smaller.
  EXPECT_LT(writer.TakeImage().size(), image.size());
}

// The deflated bytes of a one-entry archive, and its image with the entry's time
// and date cleared in both headers.
std::string EntryData(const std::vector<unsigned char>& image, std::size_t nameLength) {
  // Reads the compressed size from bytes 18 to 21 of the first local header, low byte first. The
  // data starts behind the 30 fixed bytes and the name, which holds as long as the header has no
  // extra field: for "t.dat" that is at 35. The cast keeps the top byte from being shifted into
  // the sign bit of an int.
  std::uint32_t packed = image[18] | image[19] << 8 | image[20] << 16 | static_cast<std::uint32_t>(image[21]) << 24;
  return std::string(image.begin() + 30 + nameLength, image.begin() + 30 + nameLength + packed);
}
std::vector<unsigned char> WithoutTime(std::vector<unsigned char> image, std::size_t nameLength) {
  // Time and date take four bytes at offset 10 of the local header and at offset 12 of the central
  // one. They depend on the moment of writing and would make equal archives differ. The image is a
  // copy, so the caller's bytes stay as they were.
  std::fill(image.begin() + 10, image.begin() + 14, 0);
  // With a single entry, the central directory follows its data directly. A five-letter name and
  // 1000 packed bytes put it at 1035, so bytes 1047 to 1050 are cleared.
  std::size_t central = 30 + nameLength + (image[18] | image[19] << 8 | image[20] << 16 | image[21] << 24);
  std::fill(image.begin() + central + 12, image.begin() + central + 16, 0);
  return image;
}

// Data fed to the deflater in pieces of any size packs to the bytes that deflating
// it whole at the default level gives, and to the archive AddFile makes of it.
TEST(ZipWriter, DataFedInPiecesPacksAsTheWhole) {
  std::string data;
  // The repeating numbers make the data compressible, and its total is far longer than deflate's
  // window of 32 KB. Each seventh round starts with a NUL byte, so the data must be handled by its
  // length and not as a C string.
  for (int i = 0; i < 40000; ++i) data += std::string(1, static_cast<char>(i % 7)) + "clip " + std::to_string(i % 977) + ".avi";
  // The reference: one call of zlib over the whole.
  z_stream z;
  // Zeroed allocator fields tell zlib to use its own memory functions.
  std::memset(&z, 0, sizeof z);
  // The negative window size asks for raw deflate data without zlib's header and checksum, the
  // form in which ZIP stores an entry. These settings have to agree with those of the ZIP layer,
  // or the byte comparisons below fail.
  ASSERT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the output can reach, so a single deflate call with
  // Z_FINISH can run to Z_STREAM_END.
  std::string whole(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(&data[0]);
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&whole[0]);
  z.avail_out = static_cast<uInt>(whole.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  whole.resize(z.total_out);
  deflateEnd(&z);

  ZipWriter writer;
  writer.CreateInMemory();
  writer.AddFile("t.dat", data.data(), data.size());
  writer.Close();
  std::vector<unsigned char> byAddFile = writer.TakeImage();
  EXPECT_EQ(EntryData(byAddFile, 5), whole);

  // Runs from single bytes to the whole in one piece; std::min shortens the last piece where the
  // size does not divide the data evenly. A deflater serves for one entry and is made anew each
  // time, while the one writer is reused.
  for (std::size_t piece : {std::size_t(1), std::size_t(25), std::size_t(4096), std::size_t(70000), data.size()}) {
    ZipDeflater deflater;
    for (std::size_t at = 0; at < data.size(); at += piece)
      deflater.Feed(data.data() + at, std::min(piece, data.size() - at));
    deflater.Finish();
    EXPECT_EQ(deflater.Size(), data.size());
    writer.CreateInMemory();
    writer.AddDeflated("t.dat", deflater);
    writer.Close();
    std::vector<unsigned char> image = writer.TakeImage();
    EXPECT_EQ(EntryData(image, 5), whole) << piece;
    // Goes further than the packed bytes: checksum, sizes and both headers must also agree with
    // what AddFile writes.
    EXPECT_EQ(WithoutTime(image, 5), WithoutTime(byAddFile, 5)) << piece;
    try {
      deflater.Feed("x", 1);
      // Reached only if Feed accepted data after Finish, which would change an entry that is
      // already complete.
      ADD_FAILURE() << "fed after the end, " << piece;
    } catch (CZipException* e) {
      e->Delete();
    }
  }
  // An unfinished entry is refused.
  ZipDeflater open;
  // Fed but not finished, so its deflate stream has no end yet and can't be stored as an entry.
  open.Feed("abc", 3);
  writer.CreateInMemory();
  try {
    writer.AddDeflated("t.dat", open);
    ADD_FAILURE() << "an unfinished entry was added";
  } catch (CZipException* e) {
    e->Delete();
  }
}

}  // namespace

TEST(ZipReader, ArchiveInMemoryReadsAsItsFileDoes) {
  for (const char* name : {"infozip_deflated.zip", "infozip_stored.zip", "python_mixed.zip"}) {
    // The bytes are declared before the readers and so outlive them, which keeps the memory valid
    // for as long as fromMemory may refer to it.
    std::string bytes = ReadFile(DataPath(name));
    ZipReader fromFile, fromMemory;
    fromFile.Open(DataPath(name).c_str());
    fromMemory.OpenMemory(bytes.data(), bytes.size());
    ASSERT_EQ(fromMemory.GetCount(), fromFile.GetCount()) << name;
    for (int i = 0; i < fromFile.GetCount(); ++i) {
      EXPECT_EQ(fromMemory.GetEntry(i).name, fromFile.GetEntry(i).name);
      // A directory entry has no content to compare.
      if (fromFile.GetEntry(i).directory) continue;
      EXPECT_EQ(fromMemory.ExtractToMemory(i, 1 << 24), fromFile.ExtractToMemory(i, 1 << 24)) << name << " " << i;
    }
    fromMemory.Close();
    EXPECT_FALSE(fromMemory.IsOpen());
  }
  for (const char* name : {"truncated_data.zip", "bad_crc.zip"}) {
    std::string bytes = ReadFile(DataPath(name));
    // Opening and extracting share one call, because it does not matter which step refuses the
    // archive. The entries before the damaged one may be read without trouble.
    std::string message = ThrownMessage<CZipException>([&] {
      ZipReader reader;
      reader.OpenMemory(bytes.data(), bytes.size());
      for (int i = 0; i < reader.GetCount(); ++i) reader.ExtractToMemory(i, 1 << 24);
    });
    EXPECT_NE(message, "") << name;
  }
}

TEST(ZipReader, EveryCutOrDamagedArchiveInMemoryIsReadOrRefused) {
  TempDir dir;
  {
    ZipWriter writer;
    writer.Create("small.zip");
    writer.AddFile("a.txt", "hello hello hello hello", 23);
    writer.Close();
  }
  const std::string good = dir.Read("small.zip");
  // One handler around everything is enough here: the archive has a single entry, so a failure
  // leaves no further entry untried.
  auto tryAll = [&](const std::string& bytes) {
    ZipReader reader;
    try {
      reader.OpenMemory(bytes.data(), bytes.size());
      for (int i = 0; i < reader.GetCount(); ++i) reader.ExtractToMemory(i, 1 << 16);
    } catch (CException* e) {
      e->Delete();
    }
  };
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    // Flipping all eight bits changes the byte whatever it was (0x50 becomes 0xAF), so no round
    // repeats the intact archive.
    bad[at] = static_cast<char>(bad[at] ^ 0xFF);
    tryAll(bad);
  }
  for (std::size_t length = 0; length < good.size(); ++length) tryAll(good.substr(0, length));
  SUCCEED();
}
