// The downloading side over a stand-in transport: whole files, resumes, charges,
// stops, refusals, the rename, and acknowledgements that never reach a new connection.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/engine_globals.h"
#include "client/engine/server_list.h"
#include "client/engine/central_wire_values.h"
#include "client/engine/credit.h"
#include "client/engine/download_side.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "support/fake_outbound.h"
#include "peer_bytes.h"
#include "records/tables_fixture.h"
#include "tests/support/interface_trace.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Pattern(size_t size, int seed = 0) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed) % 251);
  return s;
}
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

class DownloadSideTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    ResetFakeOutbound();
    std::filesystem::create_directory("down");
    CopyText(settings.downloadFolder, "down");
    CopyText(session->ownId, "me");
    session->balance = 1000;
  }
  void TearDown() override {
    ResetFakeOutbound();
    TablesTest::TearDown();
  }
  // Download record 0 of `size` bytes from "up", connected on slot 0.
  DownloadRecord& Start(u64 size, const char* name = "file.bin") {
    DownloadRecord& d = PutDownload(0, "up", name, DS_CONNECTING);
    d.fileSize = size;
    d.itemIndex = 4;
    OpenFakeSlot(0, 2, 0);
    RunPass(0, {Empty(247)});
    return d;
  }
  // The server's side: data packets of what is left from `offset`, 62 at most
  // unacknowledged, one pass per batch; the close acknowledgement after kind 51.
  void Serve(const std::string& bytes, u64 offset, u32 slot = 0) {
    u64 at = offset;
    bool done = false;
    size_t seen = fakeOutbound.sent[slot].size();
    for (int round = 0; round < 10000 && !done && FakeSlotOpen(slot); ++round) {
      std::vector<std::string> batch;
      for (int i = 0; i < 62 && !done; ++i) {
        size_t n = std::min<u64>(1024, bytes.size() - at);
        batch.push_back(DataPacket(bytes.substr(at, n)));
        at += n;
        if (n < 1024) done = true;
      }
      RunPass(slot, batch);
      seen = fakeOutbound.sent[slot].size();
    }
    (void)seen;
    RunPass(slot, {Empty(163)});
  }
  std::vector<u16> Kinds(u32 slot = 0) {
    std::vector<u16> k;
    for (const std::string& p : fakeOutbound.sent[slot]) k.push_back(KindOf(p));
    return k;
  }
  TempDir dir;
};

TEST_F(DownloadSideTest, FilesArriveWholeAndRenamedWithEveryByteAcknowledged) {
  for (u64 size : {1ull, 1023ull, 1024ull, 1025ull, 63488ull, 63489ull, 3ull * 104448 + 1}) {
    ResetFakeOutbound();
    records.downloads[0].state = DS_FREE;
    records.downloadCount = 0;
    std::string bytes = Pattern(size, static_cast<int>(size));
    DownloadRecord& d = Start(size);
    ASSERT_EQ(fakeOutbound.sent[0].size(), 1u);
    const std::string& request = fakeOutbound.sent[0][0];
    EXPECT_EQ(KindOf(request), 49);
    EXPECT_EQ(request.size(), 182u);
    EXPECT_EQ(Get(request, 174, 8), 0u) << "no partial file: offset 0";
    EXPECT_EQ(Get(request, 166, 8), size);
    EXPECT_EQ(request.substr(6, 3), std::string("me\0", 3));
    EXPECT_EQ(request.substr(20, 3), std::string("up\0", 3));
    Serve(bytes, 0);
    EXPECT_TRUE(ReadAll("down/file.bin") == bytes) << size;
    EXPECT_FALSE(std::filesystem::exists("down/[Pindo-Share]-file.bin")) << size;
    EXPECT_EQ(d.state, DS_COMPLETE);
    EXPECT_EQ(d.received, size);
    u64 acked = 0;
    for (const std::string& p : fakeOutbound.sent[0])
      if (KindOf(p) == 50) acked += Get(p, 6, 2) * Get(p, 8, 2);
    EXPECT_EQ(acked, size) << "the uploader counts every byte sent";
    std::vector<u16> k = Kinds();
    ASSERT_GE(k.size(), 3u);
    EXPECT_EQ(k[k.size() - 1], 51);
    EXPECT_EQ(k[k.size() - 2], 50);
    EXPECT_FALSE(FakeSlotOpen(0));
    std::filesystem::remove("down/file.bin");
  }
}

TEST_F(DownloadSideTest, ResumeAsksFromThePartialFileAndChargesOnlyTheRest) {
  std::string bytes = Pattern(3 * 104448 + 500);
  {
    std::ofstream("down/[Pindo-Share]-file.bin", std::ios::binary) << bytes.substr(0, 104448);
  }
  u64 totalBefore = session->downloadTotal;
  DownloadRecord& d = Start(bytes.size());
  EXPECT_EQ(Get(fakeOutbound.sent[0][0], 174, 8), 104448u);
  EXPECT_EQ(d.received, 104448u);
  RunPass(0, {DataPacket(bytes.substr(104448, 1024))});
  EXPECT_EQ(d.unitsCharged, 1u);
  Serve(bytes, 104448 + 1024);
  EXPECT_TRUE(ReadAll("down/file.bin") == bytes);
  // Rounded final units (3 whole, 500 bytes rounds down) less the unit held before.
  EXPECT_EQ(session->downloadTotal - totalBefore, 2u);
}

// A resent record whose partial file has grown past the file's size asks for
// nothing: the record never counts more than its file, and the file stays.
TEST_F(DownloadSideTest, APartialFileLongerThanTheFileIsNotResumedAtTheConnect) {
  struct Case {
    size_t partial;
    bool asks;
  } cases[] = {{1024, false}, {4000, false}, {1023, true}, {0, true}};
  for (const Case& c : cases) {
    ResetFakeOutbound();
    records.downloads[0].state = DS_FREE;
    records.downloadCount = 0;
    std::ofstream("down/[Pindo-Share]-file.bin", std::ios::binary | std::ios::trunc) << Pattern(c.partial);
    interfaceTrace.clear();
    DownloadRecord& d = Start(1023);
    EXPECT_LE(d.received, d.fileSize) << c.partial;
    EXPECT_EQ(!fakeOutbound.sent[0].empty(), c.asks) << c.partial;
    EXPECT_EQ(FakeSlotOpen(0), c.asks) << c.partial;
    EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-file.bin"), c.partial) << c.partial;
    if (!c.asks) {
      EXPECT_EQ(d.state, DS_STOPPED) << c.partial;
      EXPECT_EQ(d.statusTextSet, 1) << c.partial;
      std::vector<std::string> rows = TraceOf("SetDownloadRowStatus 0");
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows.back(), "SetDownloadRowStatus 0 파일전송 에러입니다. 파일을 지우시고 다시 받으세요");
    }
  }
}

TEST_F(DownloadSideTest, RequestCarriesIdsOfAtMostTwelveCharacters) {
  CopyText(session->ownId, "requester1234");
  DownloadRecord& d = PutDownload(0, "uploader12345", "x.bin", DS_CONNECTING);
  d.fileSize = 10;
  OpenFakeSlot(0, 2, 0);
  RunPass(0, {Empty(247)});
  ASSERT_EQ(fakeOutbound.sent[0].size(), 1u);
  const std::string& r = fakeOutbound.sent[0][0];
  EXPECT_EQ(r.substr(6, 14), std::string("requester123\0\0", 14));
  EXPECT_EQ(r.substr(20, 14), std::string("uploader1234\0\0", 14));
}

TEST_F(DownloadSideTest, ChunkPastTheFileSizeIsRefusedBeforeItIsWritten) {
  DownloadRecord& d = Start(1500);
  RunPass(0, {DataPacket(Pattern(1024))});
  RunPass(0, {DataPacket(Pattern(1024))});  // would end at 2048
  EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-file.bin"), 1024u);
  EXPECT_EQ(d.received, 1024u);
  EXPECT_EQ(d.stopState, STOP_REQUESTED);
  EXPECT_EQ(d.statusTextSet, 1);
  EXPECT_EQ(Kinds().back(), 51);
  RunPass(0, {DataPacket(Pattern(1024))});
  EXPECT_EQ(d.stopState, STOP_DONE);
  size_t sent = fakeOutbound.sent[0].size();
  RunPass(0, {DataPacket(Pattern(100))});
  EXPECT_EQ(fakeOutbound.sent[0].size(), sent) << "later chunks are ignored";
  EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-file.bin"), 1024u);
}

TEST_F(DownloadSideTest, OversizedCountStopsWithoutWritingThenClosesOnce) {
  DownloadRecord& d = Start(5000);
  RunPass(0, {DataPacket(Pattern(1024), 1025)});
  EXPECT_EQ(d.stopState, STOP_REQUESTED);
  EXPECT_EQ(d.received, 0u);
  EXPECT_EQ(Kinds().back(), 49) << "nothing sent yet";
  RunPass(0, {DataPacket(Pattern(1024))});
  EXPECT_EQ(Kinds().back(), 51);
  EXPECT_EQ(d.stopState, STOP_DONE);
  RunPass(0, {DataPacket(Pattern(1024))});
  EXPECT_EQ(Kinds().size(), 2u);
  EXPECT_EQ(d.received, 0u);
}

// A stop asked for while the connection is still being made is not undone when it
// completes: the connection closes as a stop closes it, nothing is asked for or
// acknowledged; a later resend of the record starts without that stop.
TEST_F(DownloadSideTest, StopAskedWhileConnectingClosesTheConnectionOnceItCompletes) {
  DownloadRecord& d = PutDownload(0, "up", "file.bin", DS_CONNECTING);
  d.fileSize = 5000;
  OpenFakeSlot(0, 2, 0);
  d.stopState = STOP_REQUESTED;  // as the stop command leaves a connecting download
  d.statusTextSet = 1;
  RunPass(0, {Empty(247)});
  RunPass(0, {DataPacket(Pattern(1024))});
  EXPECT_TRUE(fakeOutbound.sent[0].empty()) << "no file request, no acknowledgement";
  EXPECT_FALSE(FakeSlotOpen(0));
  EXPECT_EQ(d.state, DS_STOPPED);
  EXPECT_EQ(d.statusTextSet, 1) << "the close keeps the stop's text";
  EXPECT_EQ(d.received, 0u);
  EXPECT_FALSE(std::filesystem::exists("down/[Pindo-Share]-file.bin"));

  ASSERT_EQ(OpenDownloadConnection(0x0100007F, 7824, 0), 1);
  SetDownloadState(0, DS_CONNECTING);
  RunPass(0, {Empty(247)});
  EXPECT_EQ(Kinds(), std::vector<u16>{49});
  EXPECT_TRUE(FakeSlotOpen(0));
}

TEST_F(DownloadSideTest, RefusalsKeepTheirTextThroughTheClose) {
  struct Case {
    u32 code;
  } cases[] = {{0xFFFFFF}, {2}, {0x1000000}, {32}, {77}};
  for (const Case& c : cases) {
    ResetFakeOutbound();
    records.downloads[0].state = DS_FREE;
    records.downloadCount = 0;
    DownloadRecord& d = Start(10);
    RunPass(0, {RefusalPacket(c.code)});
    EXPECT_EQ(Kinds().back(), 51);
    EXPECT_EQ(d.stopState, STOP_DONE);
    EXPECT_EQ(d.statusTextSet, 1);
    RunPass(0, {Empty(163)});
    EXPECT_FALSE(FakeSlotOpen(0));
    EXPECT_EQ(d.state, DS_STOPPED);
    EXPECT_EQ(d.statusTextSet, 1) << "the refusal's text is not replaced";
  }
  // A refusal of the wrong length closes at once.
  ResetFakeOutbound();
  Start(10);
  RunPass(0, {Packet(161, "\x02\x00\x00")});
  EXPECT_FALSE(FakeSlotOpen(0));
}

TEST_F(DownloadSideTest, NoAcknowledgementReachesASlotReopenedInTheSamePass) {
  DownloadRecord& first = Start(100000);
  DownloadRecord& next = PutDownload(1, "up", "second.bin", DS_WAITING);
  next.fileSize = 10;
  fakeOutbound.reopenSlot = 0;  // the waiting download gets the same slot
  RunPass(0, {DataPacket(Pattern(1024)), DataPacket(Pattern(1024)), Empty(241)});
  EXPECT_EQ(first.state, DS_STOPPED);
  EXPECT_TRUE(FakeSlotOpen(0));
  EXPECT_EQ(next.state, DS_CONNECTING);
  for (const std::string& p : fakeOutbound.sent[0]) EXPECT_NE(KindOf(p), 50) << "acknowledged on the new connection";
  EXPECT_EQ(peerNetwork.outboundTable[0].index, 1);
}

TEST_F(DownloadSideTest, WaitingDownloadWithoutAFreeSlotShowsTheLimit) {
  Start(100000);
  DownloadRecord& next = PutDownload(1, "up", "second.bin", DS_WAITING);
  fakeOutbound.reopenSlot = 99;  // no free slot
  RunPass(0, {Empty(241)});
  EXPECT_EQ(next.state, DS_NO_SLOT);
  EXPECT_EQ(next.statusTextSet, 1);
}

TEST_F(DownloadSideTest, APeersCloseOpensNoFolderPickerInsideTheTick) {
  Start(100000);
  DownloadRecord& next = PutDownload(1, "up", "second.bin", DS_WAITING);
  fakeOutbound.reopenSlot = 0;
  CopyText(settings.downloadFolder, "gone");
  interfaceTrace.clear();
  u32 savedReady = tickReady;
  tickReady = 0;  // inside the tick
  RunPass(0, {Empty(241)});
  tickReady = savedReady;
  EXPECT_TRUE(TraceOf("EnsureDownloadFolder").empty());
  EXPECT_EQ(next.state, DS_WAITING);
  EXPECT_FALSE(FakeSlotOpen(0));
}

// The file left waiting by that close is started by the user's next command; files
// whose uploader is still busy keep waiting, and without a free connection the first
// one shows the limit while the others keep their place.
TEST_F(DownloadSideTest, TheNextCommandStartsWaitingFilesWhoseUploaderIsFree) {
  Start(100000);
  DownloadRecord& next = PutDownload(1, "up", "second.bin", DS_WAITING);
  DownloadRecord& after = PutDownload(2, "up", "third.bin", DS_WAITING);
  CopyText(settings.downloadFolder, "gone");
  u32 savedReady = tickReady;
  tickReady = 0;  // inside the tick
  RunPass(0, {Empty(241)});
  tickReady = savedReady;
  ASSERT_EQ(next.state, DS_WAITING) << "stranded";
  DownloadRecord& busy = PutDownload(3, "other", "busy.bin", DS_TRANSFERRING);
  DownloadRecord& behind = PutDownload(4, "other", "behind.bin", DS_WAITING);
  CopyText(settings.downloadFolder, "down");  // the command made sure of the folder

  fakeOutbound.reopenSlot = 5;
  StartStrandedDownloads();
  EXPECT_EQ(next.state, DS_CONNECTING);
  EXPECT_EQ(peerNetwork.outboundTable[5].index, 1);
  EXPECT_EQ(after.state, DS_WAITING) << "one connection per uploader";
  EXPECT_EQ(busy.state, DS_TRANSFERRING);
  EXPECT_EQ(behind.state, DS_WAITING) << "its uploader is busy";
  StartStrandedDownloads();
  EXPECT_EQ(after.state, DS_WAITING) << "nothing starts twice";

  // No free connection: the first waiting file shows the limit, the rest wait on.
  ResetFakeOutbound();
  for (DownloadRecord* r : {&next, &after, &behind}) r->state = DS_WAITING;
  busy.state = DS_STOPPED;
  fakeOutbound.reopenSlot = 99;
  StartStrandedDownloads();
  EXPECT_EQ(next.state, DS_NO_SLOT);
  EXPECT_EQ(after.state, DS_WAITING);
  EXPECT_EQ(behind.state, DS_WAITING);
}

TEST_F(DownloadSideTest, FinishedFileIsRenamedInTheFolderItWasOpenedIn) {
  std::filesystem::create_directory("other");
  std::string bytes = Pattern(3000);
  Start(bytes.size());
  RunPass(0, {DataPacket(bytes.substr(0, 1024))});
  CopyText(settings.downloadFolder, "other");  // the user picks another folder meanwhile
  Serve(bytes, 1024);
  EXPECT_TRUE(ReadAll("down/file.bin") == bytes);
  EXPECT_TRUE(std::filesystem::is_empty("other"));
}

TEST_F(DownloadSideTest, RenameOntoAnExistingFileShowsThePrefixedNameInTheRow) {
  {
    std::ofstream("down/file.bin") << "older";
  }
  MessageCapture capture;
  interfaceTrace.clear();
  DownloadRecord& d = Start(10);
  Serve(Pattern(10), 0);
  EXPECT_EQ(d.state, DS_COMPLETE);
  // No box inside the tick: the row tells, and keeps it through the close.
  EXPECT_TRUE(capture.boxes.empty());
  std::vector<std::string> rows = TraceOf("SetDownloadRowStatus 0");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().rfind("SetDownloadRowStatus 0 '[Pindo-Share]-file.bin'파일이름을 변경하는데 실패 했습니다. ", 0), 0u)
      << rows.back();
  EXPECT_EQ(d.statusTextSet, 1);
  EXPECT_TRUE(ReadAll("down/[Pindo-Share]-file.bin") == Pattern(10));
  EXPECT_EQ(ReadAll("down/file.bin"), "older");
}

TEST_F(DownloadSideTest, ShortChunkBeforeTheEndStopsTheTransferAndTheResumeMakesTheWholeFile) {
  std::string bytes = Pattern(150000);
  u64 totalBefore = session->downloadTotal;
  DownloadRecord& d = Start(bytes.size());
  std::vector<std::string> cut;
  for (int k = 0; k < 10; ++k) cut.push_back(DataPacket(bytes.substr(k * 1024, 1024)));
  cut.push_back(DataPacket(bytes.substr(10240, 100)));
  RunPass(0, cut);
  EXPECT_NE(d.state, DS_COMPLETE);
  EXPECT_EQ(d.received, 10240u) << "the short chunk is not taken";
  EXPECT_EQ(Kinds().back(), 51);
  EXPECT_EQ(Kinds()[Kinds().size() - 2], 50) << "the full chunks are acknowledged first";
  RunPass(0, {DataPacket(bytes.substr(10340, 1024))});
  EXPECT_EQ(d.received, 10240u) << "later chunks are ignored";
  RunPass(0, {Empty(163)});
  EXPECT_FALSE(FakeSlotOpen(0));
  EXPECT_EQ(d.state, DS_STOPPED);
  EXPECT_FALSE(std::filesystem::exists("down/file.bin"));
  EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-file.bin"), 10240u);
  EXPECT_EQ(session->downloadTotal, totalBefore) << "no whole unit arrived, nothing charged";

  // Sent again: it asks from the partial file and ends byte for byte.
  d.state = DS_CONNECTING;
  OpenFakeSlot(0, 2, 0);
  RunPass(0, {Empty(247)});
  EXPECT_EQ(Get(fakeOutbound.sent[0].back(), 174, 8), 10240u);
  Serve(bytes, 10240);
  EXPECT_EQ(d.state, DS_COMPLETE);
  EXPECT_TRUE(ReadAll("down/file.bin") == bytes);
  EXPECT_EQ(session->downloadTotal - totalBefore, 1u);
}

TEST_F(DownloadSideTest, FinishedRecordTakesNoMoreDataAndItsConnectionCloses) {
  std::string bytes = Pattern(3000);
  DownloadRecord& d = Start(bytes.size());
  RunPass(0, {DataPacket(bytes.substr(0, 1024)), DataPacket(bytes.substr(1024, 1024)),
              DataPacket(bytes.substr(2048))});
  ASSERT_EQ(d.state, DS_COMPLETE);
  ASSERT_TRUE(FakeSlotOpen(0)) << "waiting for the close acknowledgement";
  interfaceTrace.clear();
  size_t sent = fakeOutbound.sent[0].size();
  RunPass(0, {DataPacket(Pattern(1024, 9))});
  EXPECT_FALSE(FakeSlotOpen(0));
  EXPECT_EQ(fakeOutbound.sent[0].size(), sent);
  EXPECT_EQ(d.state, DS_COMPLETE);
  EXPECT_EQ(d.received, 3000u);
  EXPECT_FALSE(std::filesystem::exists("down/[Pindo-Share]-file.bin")) << "no new partial file";
  EXPECT_TRUE(ReadAll("down/file.bin") == bytes);
  EXPECT_TRUE(TraceOf("SetDownloadRowStatus").empty()) << "the finished row keeps its text";
}

TEST_F(DownloadSideTest, RefusalTakesAwayTheEmptyPartialFileItsRequestMadeButKeepsOneWithData) {
  Start(5000);
  ASSERT_TRUE(std::filesystem::exists("down/[Pindo-Share]-file.bin"));
  RunPass(0, {RefusalPacket(0xFFFFFF)});
  RunPass(0, {Empty(163)});
  EXPECT_FALSE(std::filesystem::exists("down/[Pindo-Share]-file.bin"));

  // A partial file that held data before the request stays for the resume.
  {
    std::ofstream("down/[Pindo-Share]-file.bin", std::ios::binary) << Pattern(2048);
  }
  records.downloads[0].state = DS_CONNECTING;
  OpenFakeSlot(0, 2, 0);
  RunPass(0, {Empty(247)});
  RunPass(0, {RefusalPacket(2)});
  RunPass(0, {Empty(163)});
  EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-file.bin"), 2048u);

  // So does an empty one that was there before.
  std::filesystem::resize_file("down/[Pindo-Share]-file.bin", 0);
  records.downloads[0].state = DS_CONNECTING;
  OpenFakeSlot(0, 2, 0);
  RunPass(0, {Empty(247)});
  RunPass(0, {RefusalPacket(2)});
  EXPECT_TRUE(std::filesystem::exists("down/[Pindo-Share]-file.bin"));
}

// However a connection ends before its first byte is written, the empty partial file
// its request made goes with it; one that was there before, or that took data, stays.
TEST_F(DownloadSideTest, AConnectionThatWroteNothingTakesAwayThePartialFileItMade) {
  struct Case {
    const char* name;
    u64 size;
    std::vector<std::vector<std::string>> passes;  // after the request
    int before;                                    // bytes of a partial file there before, -1 none
    int left;                                      // bytes of the partial file after the close, -1 none
  } cases[] = {
      {"an oversized count", 5000, {{DataPacket(Pattern(1024), 1025)}, {DataPacket(Pattern(1024))}, {Empty(163)}}, -1, -1},
      {"a first chunk past the size", 500, {{DataPacket(Pattern(1024))}, {Empty(163)}}, -1, -1},
      {"a short chunk before the end", 5000, {{DataPacket(Pattern(100))}, {Empty(163)}}, -1, -1},
      {"a flood", 5000, {{Empty(241)}}, -1, -1},
      {"a lost connection after a refusal", 5000, {{RefusalPacket(2)}, {Empty(241)}}, -1, -1},
      {"an empty file there before", 5000, {{Empty(241)}}, 0, 0},
      {"a file with data there before", 5000, {{DataPacket(Pattern(1024), 1025)}, {Empty(241)}}, 2048, 2048},
      {"a chunk written", 5000, {{DataPacket(Pattern(1024))}, {Empty(241)}}, -1, 1024},
  };
  for (const Case& c : cases) {
    ResetFakeOutbound();
    records.downloads[0].state = DS_FREE;
    records.downloadCount = 0;
    std::filesystem::remove("down/[Pindo-Share]-file.bin");
    if (c.before >= 0) std::ofstream("down/[Pindo-Share]-file.bin", std::ios::binary) << Pattern(c.before);
    DownloadRecord& d = Start(c.size);
    ASSERT_TRUE(std::filesystem::exists("down/[Pindo-Share]-file.bin")) << c.name;
    for (const auto& pass : c.passes) RunPass(0, pass);
    EXPECT_FALSE(FakeSlotOpen(0)) << c.name;
    EXPECT_EQ(d.state, DS_STOPPED) << c.name;
    if (c.left < 0) {
      EXPECT_FALSE(std::filesystem::exists("down/[Pindo-Share]-file.bin")) << c.name;
    } else {
      ASSERT_TRUE(std::filesystem::exists("down/[Pindo-Share]-file.bin")) << c.name;
      EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-file.bin"), static_cast<u64>(c.left)) << c.name;
    }
  }
}

// A connection that never completed made no file: a partial file of the record's
// name that another connection left stays.
TEST_F(DownloadSideTest, AConnectionThatNeverConnectedLeavesThePartialFileAlone) {
  DownloadRecord& d = Start(5000);
  RunPass(0, {Empty(241)});  // the first connection's request made the file; it goes
  ASSERT_FALSE(std::filesystem::exists("down/[Pindo-Share]-file.bin"));
  std::ofstream("down/[Pindo-Share]-file.bin", std::ios::binary) << Pattern(0);
  d.state = DS_CONNECTING;
  OpenFakeSlot(0, 2, 0);
  RunPass(0, {Empty(241)});  // the connect never completed: the idle limit ends it
  EXPECT_TRUE(std::filesystem::exists("down/[Pindo-Share]-file.bin"));
}

TEST_F(DownloadSideTest, RemovingARecordClosesItsConnectionAndAStaleOneTouchesNothing) {
  // A finished download whose uploader holds back the close acknowledgement.
  std::string first = Pattern(3000);
  DownloadRecord& d = Start(first.size());
  RunPass(0, {DataPacket(first.substr(0, 1024)), DataPacket(first.substr(1024, 1024)), DataPacket(first.substr(2048))});
  ASSERT_EQ(d.state, DS_COMPLETE);
  ASSERT_TRUE(FakeSlotOpen(0));
  PurgeCompletedDownloads();
  EXPECT_EQ(d.state, DS_FREE);
  EXPECT_FALSE(FakeSlotOpen(0)) << "the connection went with its record";

  // The freed index serves a new download with a partial file to resume, on slot 1.
  std::string second = Pattern(5000, 3);
  {
    std::ofstream("down/[Pindo-Share]-next.bin", std::ios::binary) << second.substr(0, 2048);
  }
  DownloadRecord& n = PutDownload(0, "other", "next.bin", DS_CONNECTING);
  n.fileSize = second.size();
  OpenFakeSlot(1, 2, 0);
  RunPass(1, {Empty(247)});
  ASSERT_EQ(n.received, 2048u);
  // A connection still naming index 0 that is not the record's own (as the old one
  // was) writes nothing, settles nothing, and is closed.
  OpenFakeSlot(0, 2, 0);
  BindDownloadSlot(0, 1);
  RunPass(0, {DataPacket(Pattern(1024, 5)), DataPacket(Pattern(100, 5))});
  EXPECT_FALSE(FakeSlotOpen(0));
  ASSERT_FALSE(fakeOutbound.sent[0].empty());
  EXPECT_EQ(KindOf(fakeOutbound.sent[0].back()), 51);
  EXPECT_EQ(n.state, DS_CONNECTING);
  EXPECT_EQ(n.received, 2048u);
  EXPECT_EQ(std::filesystem::file_size("down/[Pindo-Share]-next.bin"), 2048u);
  OpenFakeSlot(0, 2, 0);
  BindDownloadSlot(0, 1);
  RunPass(0, {Empty(163)});
  EXPECT_EQ(n.state, DS_CONNECTING) << "another connection's close acknowledgement does not stop it";
  EXPECT_TRUE(FakeSlotOpen(1));
  // Its own connection still brings it home.
  Serve(second, 2048, 1);
  EXPECT_TRUE(ReadAll("down/next.bin") == second);
}

TEST_F(DownloadSideTest, ChargesFollowTheBalance) {
  session->balance = 3;
  u64 spent = session->spentSinceLogin;
  std::string bytes = Pattern(5 * 104448);
  Start(bytes.size());
  Serve(bytes, 0);
  EXPECT_EQ(session->balance, 0u);
  EXPECT_EQ(session->spentSinceLogin - spent, 3u);
  EXPECT_EQ(session->downloadTotal, 5u);
}

// The central link's socket for one test: what goes on the wire, unscrambled.
static std::vector<u8> wire;
static int TakeWire(const u8* data, int length) {
  wire.insert(wire.end(), data, data + length);
  return length;
}
static u32 LinkNow() { return 0; }

TEST_F(DownloadSideTest, ChargesGoToTheCentralServerPeriodicallyAndAtTheEnd) {
  CentralLink savedLink = centralLink;  // its buffer comes from this test's pool
  ASSERT_EQ(AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
  CentralLinkIo saved = centralLinkIo;
  centralLinkIo.send = TakeWire;
  centralLinkIo.now = LinkNow;
  ResetCentralLink();
  centralLink.connected = 1;
  BeginCentralLoginStream();
  wire.clear();

  std::string bytes = Pattern(5 * 104448 + 60000);
  Start(bytes.size());
  u64 at = 0;
  while (at < 2 * 104448 + 50000) {
    RunPass(0, {DataPacket(bytes.substr(at, 1024))});
    at += 1024;
  }
  testNow += CHARGE_PERIOD_MS;  // a periodic charge falls due with the next chunk
  Serve(bytes, at);
  centralLinkIo = saved;
  centralLink = savedLink;

  u16 value = CENTRAL_SCRAMBLE_START;
  for (u8& b : wire) b ^= static_cast<u8>(value++);
  std::string plain(wire.begin(), wire.end());
  std::vector<u32> units;
  for (size_t p = 0; p + 6 <= plain.size(); p += Get(plain, p + 2, 2)) {
    ASSERT_EQ(Get(plain, p, 2), 0x2F1Fu);
    if (Get(plain, p + 4, 2) != 18) continue;
    ASSERT_EQ(Get(plain, p + 2, 2), 28u);
    EXPECT_EQ(plain.substr(p + 6, 3), std::string("up\0", 3));
    EXPECT_EQ(Get(plain, p + 24, 4), 4u);
    units.push_back(static_cast<u32>(Get(plain, p + 20, 4)));
  }
  // The periodic charge counts the 2 whole units received by then; the final one
  // rounds 5 units and 60000 bytes up to 6 and sends what is left.
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0], 2u);
  EXPECT_EQ(units[1], 4u);
  EXPECT_EQ(session->downloadTotal, 6u);
}

// The central server's kind 128 for `id`, as the next packet of the link.
static void LoginAcceptedArrives(const char* id) {
  std::string b(180, '\0');
  b[0] = 0x1F, b[1] = 0x2F, b[2] = static_cast<char>(180), b[4] = static_cast<char>(128);
  std::memcpy(&b[6], id, std::strlen(id));
  b[152] = 100;   // balance
  b[178] = 1;     // partitions
  std::memcpy(centralLink.recvBuffer, b.data(), b.size());
  centralLink.filled = static_cast<u32>(b.size());
  DispatchCentralPackets();
}

// A redirect's login while a download runs: the saved lists are older than memory.
// Saved: a stopped old.bin at record 0, a friend, a visited id. Since then old.bin
// was removed and new3.bin took record 0 on slot 0; a friend and an id were added.
TEST_F(DownloadSideTest, ALoginAgainLeavesEveryConnectionItsOwnRecord) {
  CentralLink savedLink = centralLink;
  CentralLinkIo savedIo = centralLinkIo;
  ASSERT_EQ(AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
  ASSERT_EQ(AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, pool), 1);
  centralLinkIo.send = TakeWire;
  centralLinkIo.now = LinkNow;
  ResetCentralLink();
  centralLink.connected = 1;
  BeginCentralLoginStream();
  wire.clear();

  std::string old = Pattern(20480, 3);
  { std::ofstream("down/[Pindo-Share]-old.bin", std::ios::binary) << old; }
  DownloadRecord& o = PutDownload(0, "up", "old.bin", DS_STOPPED);
  o.fileSize = 150000;
  o.received = 20480;
  o.itemIndex = 9;
  CopyText(friendList[0], "pal");
  CopyText(idHistory[0], "visited");
  WriteUserLists();
  ASSERT_EQ(RemoveDownloadRecord(0), 1);

  std::string bytes = Pattern(129520, 5);
  DownloadRecord& d = Start(bytes.size(), "new3.bin");
  std::vector<std::string> batch;
  for (u64 at = 0; at < 62 * 1024; at += 1024) batch.push_back(DataPacket(bytes.substr(at, 1024)));
  RunPass(0, batch);
  ASSERT_EQ(d.received, 62u * 1024);
  CopyText(friendList[1], "pal2");
  CopyText(idHistory[1], "seen2");
  // Beside it: a file of the same uploader waiting for it, a finished one and one
  // that found no connection.
  PutDownload(1, "up", "next.bin", DS_WAITING).fileSize = 10;
  PutDownload(2, "other", "done.bin", DS_COMPLETE).fileSize = 10;
  PutDownload(3, "other", "noslot.bin", DS_NO_SLOT).fileSize = 10;
  UploadRecord& u = PutUpload(0, "reader", "mine.bin", US_TRANSFERRING);
  u.sent = 5000;

  engineGlobals.loggedIn = 1;
  LoginAcceptedArrives("me");
  EXPECT_STREQ(d.fileName, "new3.bin");
  EXPECT_EQ(d.state, DS_TRANSFERRING);
  EXPECT_EQ(d.received, 62u * 1024);
  EXPECT_EQ(records.downloads[1].state, DS_WAITING);
  EXPECT_EQ(records.downloads[2].state, DS_FREE);
  EXPECT_EQ(records.downloads[3].state, DS_STOPPED);
  EXPECT_EQ(records.downloadCount, 3u);
  EXPECT_EQ(u.state, US_TRANSFERRING);
  EXPECT_EQ(u.sent, 5000u);
  EXPECT_STREQ(friendList[0], "pal");
  EXPECT_STREQ(friendList[1], "pal2");
  EXPECT_STREQ(idHistory[0], "visited");
  EXPECT_STREQ(idHistory[1], "seen2");

  Serve(bytes, 62 * 1024);
  centralLinkIo = savedIo;
  centralLink = savedLink;
  EXPECT_EQ(d.state, DS_COMPLETE);
  EXPECT_STREQ(d.fileName, "new3.bin");
  EXPECT_EQ(d.received, bytes.size());
  EXPECT_TRUE(ReadAll("down/new3.bin") == bytes);
  EXPECT_TRUE(ReadAll("down/[Pindo-Share]-old.bin") == old) << "the stored partial stays as it was";
  // Every charge names new3.bin's item.
  u16 value = CENTRAL_SCRAMBLE_START;
  for (u8& b : wire) b ^= static_cast<u8>(value++);
  std::string plain(wire.begin(), wire.end());
  int charges = 0;
  for (size_t p = 0; p + 6 <= plain.size() && Get(plain, p + 2, 2) >= 6; p += Get(plain, p + 2, 2)) {
    if (Get(plain, p + 4, 2) != 18) continue;
    ++charges;
    EXPECT_EQ(Get(plain, p + 24, 4), 4u);
  }
  EXPECT_GE(charges, 1);
}

TEST_F(DownloadSideTest, PacketsOfAnotherModeOrSizeClose) {
  Start(10);
  RunPass(0, {Packet(162, "short")});
  EXPECT_FALSE(FakeSlotOpen(0));
  OpenFakeSlot(1, 1, 0);  // a search slot
  RunPass(1, {DataPacket(Pattern(5))});
  EXPECT_FALSE(FakeSlotOpen(1));
  // Data for a record that no longer exists is answered with the close request.
  OpenFakeSlot(2, 2, 7);
  RunPass(2, {DataPacket(Pattern(5))});
  ASSERT_EQ(fakeOutbound.sent[2].size(), 1u);
  EXPECT_EQ(KindOf(fakeOutbound.sent[2][0]), 51);
}
#endif
