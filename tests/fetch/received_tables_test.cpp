// Unpacking received share tables: whole tables, and hostile archives that must
// leave nothing written, no records and the slot safe to free.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/engine/message_box.h"
#include "client/engine/received_tables.h"
#include "client/engine/result_slots.h"
#include "slots_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds ZIP archives in memory, places them in result slot 0 as if a peer had sent them, and
// checks what unpacking leaves behind. Archive turns entries into bytes, Receive opens the browse
// and copies both archives into the slot's buffers, and the unpack calls then turn them into
// records. The tests compare return values, record counts, captured message boxes and directory
// listings taken before and after. Tests that loop over several archives free slot 0 and reset its
// tab number after each round, so that the next Receive starts afresh.
struct Entry {
  std::string name;
  std::string bytes;
};

void Put16(std::string& out, u32 v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, u32 v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// An archive laid out here byte by byte from the ZIP format (deflated by zlib
// itself), so that a mistake the ZIP layer's writer and reader share cannot hide.
std::string Archive(const TempDir&, const std::vector<Entry>& entries) {
  // Local headers and packed data collect in out while the matching central records collect in
  // directory, which can only be appended once the last entry is in place.
  std::string out, directory;
  for (const Entry& e : entries) {
    // Room for the worst case lets a single deflate call with Z_FINISH reach the end of the
    // stream, even for an empty entry.
    uLongf room = compressBound(static_cast<uLong>(e.bytes.size()));
    std::string packed(room, '\0');
    z_stream z{};
    // Negative window bits ask zlib for a raw deflate stream without its own header and checksum,
    // which is the form a ZIP entry holds.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.bytes.data()));
    z.avail_in = static_cast<uInt>(e.bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    z.avail_out = static_cast<uInt>(room);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Trimming to the bytes really produced matters twice: packed.size() is written as the
    // compressed size, and the next header must follow the data directly.
    packed.resize(z.total_out);
    deflateEnd(&z);
    u32 crc = static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
    // Taken before this entry's local header is appended, so it is the position of that header: 0
    // for the first entry.
    u32 offset = static_cast<u32>(out.size());
    // These 26 bytes are the same in both headers. With its signature the local header has 30
    // bytes before the name. The central record has 46, as it adds the signature, the made-by
    // field and 14 bytes after the shared ones.
    std::string fields;  // version needed, flags, method, time, date, CRC, sizes, name length, extra length
    Put16(fields, 20), Put16(fields, 0), Put16(fields, 8), Put16(fields, 0x2800), Put16(fields, 0x5B93);
    Put32(fields, crc), Put32(fields, static_cast<u32>(packed.size())), Put32(fields, static_cast<u32>(e.bytes.size()));
    Put16(fields, static_cast<u32>(e.name.size())), Put16(fields, 0);
    Put32(out, 0x04034B50);
    out += fields + e.name + packed;
    Put32(directory, 0x02014B50);
    Put16(directory, 20);  // made by
    directory += fields;
    Put16(directory, 0), Put16(directory, 0), Put16(directory, 0), Put32(directory, 0);  // comment, disk, attributes
    Put32(directory, offset);
    directory += e.name;
  }
  // The end record needs the start of the directory, so the size is read before the directory is
  // appended.
  u32 at = static_cast<u32>(out.size());
  out += directory;
  Put32(out, 0x06054B50), Put16(out, 0), Put16(out, 0);
  Put16(out, static_cast<u32>(entries.size())), Put16(out, static_cast<u32>(entries.size()));
  Put32(out, static_cast<u32>(directory.size())), Put32(out, at), Put16(out, 0);
  return out;
}

// Paths below the current directory, held in a set so that two listings compare equal whatever
// order the iterator yields them in.
std::set<std::string> Listing() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) names.insert(e.path().string());
  return names;
}

const char* kZipFailure = "서버에서 정보를 가져오는데 실패 했습니다. zip";

}  // namespace

class ReceivedTablesTest : public SlotsTest {
 protected:
  // Slot 0 as the browse of owner after a stats reply, with the packed tables in place.
  void Receive(u32 files, u32 folders, const std::string& fileArchive, const std::string& folderArchive,
               const char* owner = "bob") {
    OpenBrowse(0, owner);
    // A fatal assertion in this helper leaves only Receive, not the calling test. The copies below
    // rely on the buffers allocated here for exactly these sizes.
    ASSERT_EQ(AllocBrowseBuffers(0, files, folders, static_cast<u32>(fileArchive.size()),
                                 static_cast<u32>(folderArchive.size())),
              1);
    std::memcpy(resultSlots[0].fileTableBuffer, fileArchive.data(), fileArchive.size());
    std::memcpy(resultSlots[0].folderTableBuffer, folderArchive.data(), folderArchive.size());
  }
  int UnpackFiles() { return UnpackPeerFileTable(0, 0x0100007F, 7824, "bob", 0); }
  TempDir dir;
};

TEST_F(ReceivedTablesTest, WholeTablesBecomeRecordsAndTheBuffersGoOnce) {
  // The indices tie the tables together: a.avi lies in folder 0, b.txt in folder 1, and folder 1
  // ("sub") has folder 0 ("D:") as its parent.
  std::string files = FileEntry("a.avi", 0, 1000) + FileEntry("b.txt", 1, 5);
  std::string folders = FolderEntry("D:", 0xFFFF) + FolderEntry("sub", 0);
  Receive(2, 2, Archive(dir, {{"bob.dat", files}}), Archive(dir, {{"bobtree.dat", folders}}));
  std::set<std::string> before = Listing();
  MessageCapture capture;
  ASSERT_EQ(UnpackPeerFolderTable(0, "bob"), 1);
  ASSERT_EQ(UnpackFiles(), 1);
  EXPECT_TRUE(capture.boxes.empty());
  const ResultSlot& s = resultSlots[0];
  EXPECT_EQ(s.fileTableBuffer, nullptr);
  EXPECT_EQ(s.folderTableBuffer, nullptr);
  EXPECT_EQ(s.fileTableSize + s.folderTableSize, 0u);
  EXPECT_EQ(s.recordCount, 2u);
  EXPECT_STREQ(s.records[1].fileName, "b.txt");
  EXPECT_STREQ(s.folderRecords[1].name, "sub");
  EXPECT_EQ(Listing(), before);  // no temporary file, least of all one named after the user
  EXPECT_EQ(FreeResultSlot(0), 1);  // the sanitizers see any second free
}

TEST_F(ReceivedTablesTest, EmptyFolderCountTakesNothingAndSucceeds) {
  // The folder bytes are no archive at all, so success shows that a folder count of zero is
  // settled without unpacking them.
  Receive(1, 0, Archive(dir, {{"bob.dat", FileEntry("a", 0xFFFF, 1)}}), "some bytes");
  MessageCapture capture;
  EXPECT_EQ(UnpackPeerFolderTable(0, "bob"), 1);
  EXPECT_EQ(resultSlots[0].folderRecordCount, 0u);
  EXPECT_EQ(UnpackFiles(), 1);
  EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(ReceivedTablesTest, HostileFileArchivesAreRefusedWithNothingWritten) {
  std::string table = FileEntry("a.avi", 0, 1000);
  std::string big(4u << 20, '\0');  // far above what one announced file can need
  std::string lying = Archive(dir, {{"bob.dat", big}});
  {
    // The same archive claiming a small entry: inflating must stop at the claim.
    for (size_t at = 0; at + 46 <= lying.size(); ++at) {
      if (std::memcmp(&lying[at], "PK\x01\x02", 4) == 0) {
        // Offset 24 of a central record is the uncompressed size, low byte first, so these writes
        // make it 100. The local header keeps the true 4194304, and the packed data still inflates
        // to that much.
        lying[at + 24] = 100;
        lying[at + 25] = lying[at + 26] = lying[at + 27] = 0;
      }
    }
  }
  // The intact form of the archive that is cut short below. Losing 10 bytes leaves 12 of the
  // 22-byte end record, so its signature is still there but its fields are incomplete.
  std::string good = Archive(dir, {{"bob.dat", table}});
  // The rows share one expected outcome, so each needs only its archive and a label that is
  // printed when a check fails.
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"name climbing out", Archive(dir, {{"..\\PDUpdate5.exe", table}})},
      {"name with a folder", Archive(dir, {{"sub/Pindo.dat", table}})},
      {"name with a drive", Archive(dir, {{"C:Pindos.dat", table}})},
      {"dot-dot name", Archive(dir, {{"..", table}})},
      {"dot name", Archive(dir, {{".", table}})},
      {"empty name", Archive(dir, {{"", table}})},
      {"name with a backslash", Archive(dir, {{"bob\\x.dat", table}})},
      {"name with a colon", Archive(dir, {{"bob.dat:x", table}})},
      {"second entry", Archive(dir, {{"bob.dat", table}, {"PDUpdate5.exe", "MZ"}})},
      {"no entry", Archive(dir, {})},
      {"inflates beyond the cap", Archive(dir, {{"bob.dat", big}})},
      {"inflates beyond its stored size", lying},
      {"archive cut short", good.substr(0, good.size() - 10)},
      {"not an archive", std::string(64, 'x')},
  };
  for (const Case& c : cases) {
    // The folder archive is valid in each round, which leaves the file archive as the one cause of
    // a refusal.
    Receive(1, 1, c.archive, Archive(dir, {{"bobtree.dat", FolderEntry("D:", 0xFFFF)}}));
    ASSERT_EQ(UnpackPeerFolderTable(0, "bob"), 1) << c.what;
    // Listed after the folder table is unpacked, so a difference later on can only come from the
    // file table.
    std::set<std::string> before = Listing();
    MessageCapture capture;
    EXPECT_EQ(UnpackFiles(), 0) << c.what;
#ifndef _WIN32
    // Not inside the tick's call: the box is posted to the main window.
    EXPECT_TRUE(capture.boxes.empty()) << c.what;
#endif
    // Delivers the posted box, so that the same count of one holds on each platform from here on.
    RunPostedMessage(POSTED_BOX_TABLE_ZIP);
    ASSERT_EQ(capture.boxes.size(), 1u) << c.what;
    EXPECT_EQ(capture.boxes[0].caption, "에러");
    EXPECT_EQ(capture.boxes[0].text, kZipFailure) << c.what;
    EXPECT_EQ(resultSlots[0].recordCount, 0u) << c.what;
    EXPECT_NE(resultSlots[0].fileTableBuffer, nullptr) << c.what;  // kept until the tab closes
    EXPECT_EQ(Listing(), before) << c.what;
    EXPECT_EQ(FreeResultSlot(0), 1);
    // Puts the tab number back to what SetUp gave it before the next row opens the slot again.
    resultSlots[0].tabNumber = NONE_INDEX;
  }
  EXPECT_FALSE(std::filesystem::exists("PDUpdate5.exe"));
  // Listing covers only the current directory and below, so a file written through the ".." name
  // needs a check of its own in the parent.
  EXPECT_FALSE(std::filesystem::exists("../PDUpdate5.exe"));
}

TEST_F(ReceivedTablesTest, RefusedTablesOpenOneBoxAtATimeAfterTheTick) {
  std::string table = FileEntry("a.avi", 0, 1000);
  // One capture spans the three rounds, so boxes from any of them would add up here.
  MessageCapture capture;
  for (int k = 0; k < 3; ++k) {
    Receive(1, 1, Archive(dir, {{"sub/bob.dat", table}}), Archive(dir, {{"bobtree.dat", FolderEntry("D:", 0xFFFF)}}));
    ASSERT_EQ(UnpackPeerFolderTable(0, "bob"), 1);
    EXPECT_EQ(UnpackFiles(), 0);
    EXPECT_EQ(FreeResultSlot(0), 1);
    resultSlots[0].tabNumber = NONE_INDEX;
  }
  RunPostedMessage(POSTED_BOX_TABLE_ZIP);
  // The second run would bring up a further box if the three refusals had queued more than one.
  RunPostedMessage(POSTED_BOX_TABLE_ZIP);
#ifndef _WIN32
  EXPECT_EQ(capture.boxes.size(), 1u) << "one box of a kind while it stands";
#endif
  ASSERT_FALSE(capture.boxes.empty());
  EXPECT_EQ(capture.boxes[0].text, kZipFailure);
}

// The entry is named "<id>.dat" by the sender and never becomes a path here: only a
// separator, a colon or a dot name is refused, so users whose ids Windows would read
// as devices can be browsed. The name's coding flag changes nothing.
TEST_F(ReceivedTablesTest, EntryNamesAreNoPathsSoIdsThatReadAsDevicesAreTaken) {
  std::string table = FileEntry("a.avi", 0, 1000);
  // The id is the user being browsed and the name is what the archive calls its entry, and the two
  // need not agree. Only an exact dot name is refused: ".." fails, while ".. " with a trailing
  // space and ".." followed by another byte are taken.
  struct Case {
    const char* id;
    const char* name;
    bool utf8;
    int unpacked;
  } cases[] = {
      {"com1", "com1.dat", false, 1},
      {"aux", "aux.dat", false, 1},
      {"nul", "nul.dat", false, 1},
      {"Lpt2", "Lpt2.dat", false, 1},
      {"con", "con.dat", false, 1},
      {"COM0", "COM0.dat", false, 1},
      {"CON", "CON", false, 1},
      {"bob", ".. ", false, 1},
      {"bob", "..\xFE", false, 1},
      {"bob", "\xEA\xB0\x80.dat", false, 1},
      {"bob", "\xFE\x61.dat", false, 1},
      {"bob", "\xEA\xB0\x80.dat", true, 1},
      {"bob", "\xB0\xA1.dat", true, 1},
      {"bob", "CON.\xEA\xB0\x80", true, 1},
      {"bob", "a/\xEA\xB0\x80.dat", true, 0},
      {"bob", "\xEA\xB0\x80:x", true, 0},
      {"bob", "..", true, 0},
  };
  for (const Case& c : cases) {
    std::string archive = Archive(dir, {{c.name, table}});
    if (c.utf8) {
      // Set the name flag of the entry in both of its headers.
      for (size_t at = 0; at + 10 <= archive.size(); ++at) {
        // The flag word starts at offset 6 in a local header and at offset 8 in a central record.
        // Setting 0x08 in its high byte gives 0x0800, the ZIP flag for UTF-8 names.
        if (std::memcmp(&archive[at], "PK\x03\x04", 4) == 0) archive[at + 7] |= 0x08;
        if (std::memcmp(&archive[at], "PK\x01\x02", 4) == 0) archive[at + 9] |= 0x08;
      }
    }
    Receive(1, 1, archive, Archive(dir, {{std::string(c.id) + "tree.dat", FolderEntry("D:", 0xFFFF)}}), c.id);
    std::set<std::string> before = Listing();
    MessageCapture capture;
    ASSERT_EQ(UnpackPeerFolderTable(0, c.id), 1);
    EXPECT_EQ(UnpackPeerFileTable(0, 0x0100007F, 7824, c.id, 0), c.unpacked) << c.name;
    // Run for accepted rows as well, so that the empty capture checked below also rules out a box
    // that was posted but not yet shown.
    RunPostedMessage(POSTED_BOX_TABLE_ZIP);
    if (c.unpacked) {
      ASSERT_EQ(resultSlots[0].recordCount, 1u) << c.name;
      EXPECT_STREQ(resultSlots[0].records[0].fileName, "a.avi");
      EXPECT_STREQ(resultSlots[0].records[0].ownerId, c.id);
      EXPECT_TRUE(capture.boxes.empty()) << c.name;
    } else {
      EXPECT_EQ(resultSlots[0].recordCount, 0u) << c.name;
      ASSERT_EQ(capture.boxes.size(), 1u) << c.name;
      EXPECT_EQ(capture.boxes[0].text, kZipFailure);
    }
    EXPECT_EQ(Listing(), before) << c.name;
    EXPECT_EQ(FreeResultSlot(0), 1);
    resultSlots[0].tabNumber = NONE_INDEX;
  }
}

TEST_F(ReceivedTablesTest, DamagedTablesInsideGoodArchivesYieldZeroWithoutAMessage) {
  // Damage ends the reading but keeps the entries before it. A file entry with a one-letter name
  // takes 9 bytes, so cutting the second to 5 stops inside its size: the result is 0 with one
  // record. An entry beyond the announced count is ignored and the result stays 1. Folder "x" at
  // index 1 names parent 2, which comes after it, so only "D:" remains. A lone "\x03" is too short
  // for the two-byte name length.
  struct Case {
    const char* what;
    u32 files, folders;
    std::string fileTable, folderTable;
    int fileResult, folderResult;
    u32 records, folderRecords;
  } cases[] = {
      {"file table cut in an entry", 2, 1, FileEntry("a", 0, 1) + FileEntry("b", 0, 2).substr(0, 5),
       FolderEntry("D:", 0xFFFF), 0, 1, 1, 1},
      {"file table with one entry more", 1, 1, FileEntry("a", 0, 1) + FileEntry("b", 0, 2),
       FolderEntry("D:", 0xFFFF), 1, 1, 1, 1},
      {"folder parent pointing forward", 1, 3, FileEntry("a", 0, 1),
       FolderEntry("D:", 0xFFFF) + FolderEntry("x", 2) + FolderEntry("y", 1), 1, 0, 1, 1},
      {"folder table cut", 1, 2, FileEntry("a", 0, 1), FolderEntry("D:", 0xFFFF) + "\x03", 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    Receive(c.files, c.folders, Archive(dir, {{"bob.dat", c.fileTable}}),
            Archive(dir, {{"bobtree.dat", c.folderTable}}));
    MessageCapture capture;
    EXPECT_EQ(UnpackPeerFolderTable(0, "bob"), c.folderResult) << c.what;
    EXPECT_EQ(resultSlots[0].folderRecordCount, c.folderRecords) << c.what;
    // A failed folder table does not stop the file table: the last two rows expect 0 above and 1
    // here.
    EXPECT_EQ(UnpackFiles(), c.fileResult) << c.what;
    EXPECT_EQ(resultSlots[0].recordCount, c.records) << c.what;
    EXPECT_TRUE(capture.boxes.empty()) << c.what;
    EXPECT_EQ(FreeResultSlot(0), 1);
    resultSlots[0].tabNumber = NONE_INDEX;
  }
}

TEST_F(ReceivedTablesTest, UnpackNeedsTheBuffersOfAnAcceptedStatsReply) {
  MessageCapture capture;
  // Receive is not called in this test, so the slots are as SetUp left them, with no buffers to
  // unpack.
  EXPECT_EQ(UnpackFiles(), 0);
  EXPECT_EQ(UnpackPeerFolderTable(0, "bob"), 0);
  EXPECT_EQ(UnpackPeerFolderTable(8, "bob"), 0);
  EXPECT_TRUE(capture.boxes.empty());
}
