// The asking side over real sockets and files under Wine, against the peer double as
// the other user's personal server: whole downloads, a cut and resumed transfer with
// its charges, a short chunk, a refusal, a record purged while its uploader holds
// back the close acknowledgement, and a browse whose tables come in many pieces.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_network.h"
#include "client/engine/server_list.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "platform/zip_archive.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tables.h"
#include "client/ui/download_commands.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

#include "tests/support/peer_double_control_win.h"

namespace {

using Control = PeerDoubleControl;

// The control channel to the peer double, the arena and the box capture are shared by the whole
// run; Environment sets them up once and AskingLoopback resets the rest for each test. A test asks
// the double for packets by text commands and runs the client's dispatcher in between, on the same
// thread, so the client moves on only while Pump is running.
Control control;
Arena arena;
// Created in SetUp and kept until TearDown, so boxes of earlier tests are still in it unless a
// test clears them.
MessageCapture* boxes = nullptr;

// Brings up the client's network, session record and tables once for the whole run. The order
// matters: Winsock comes before the sockets, and the arena before the three calls that take memory
// from it.
class Environment : public testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    control.Open();
    boxes = new MessageCapture();
    ASSERT_EQ(arena.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(arena), 1);
    ASSERT_EQ(StartPeerNetwork(arena), 1);
    ASSERT_EQ(AllocTables(arena), 1);
    // The double reports this id back as the requesterId of a file request.
    CopyText(session->ownId, "downloader");
  }
  void TearDown() override {
    // The network was started with the arena, so it has to stop before that memory is released.
    StopPeerNetwork();
    delete boxes;
    arena.Release();
    WSACleanup();
  }
};
// Registered while the program's statics are set up, before the tests run. GoogleTest takes
// ownership of the object, so it is not deleted here.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

// Takes one value out of a reply such as "ok kind=51". The leading space keeps a name from
// matching the end of a longer one. Here " kind=" is found at 2, and 2 + 4 + 2 = 8 is where "51"
// starts. For the last field the search for a space finds nothing and substr runs to the end. A
// name that is absent gives an empty text.
std::string Field(const std::string& reply, const std::string& name) {
  size_t at = reply.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return reply.substr(at, reply.find(' ', at) - at);
}

// The serial number gives every test its own server name, such as "uploader-1-", so the double
// cannot mix up connections of different tests.
std::string Unique(const char* base) {
  static int serial = 0;
  return std::string(base) + "-" + std::to_string(++serial) + "-";
}

// What the double sends: byte i of data packet k is (7k + i) % 251.
std::string Expected(u64 size) {
  // Byte 1024 is byte 0 of packet 1 and so has the value 7, where byte 0 has 0. Neighbouring
  // packets differ, so a chunk that was lost, doubled or written at the wrong offset shows up in
  // the comparison.
  std::string s(size, '\0');
  for (u64 at = 0; at < size; ++at) s[at] = static_cast<char>(((at / 1024) * 7 + at % 1024) % 251);
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the outgoing dispatcher as the tick does until done() or ten seconds pass.
template <typename F>
bool Pump(F done) {
  // The unsigned difference stays right when the tick counter wraps.
  DWORD start = GetTickCount();
  // The condition is tested before each dispatch, so nothing more is sent or received once it
  // holds.
  while (!done()) {
    if (GetTickCount() - start > 10000) return false;
    DispatchOutboundPackets();
    Sleep(1);
  }
  return true;
}

bool Browse(u32 files, u32 folders, const std::string& packedFiles, const std::string& packedFolders,
            const std::string& conn, u16 port, const char* owner = "owner");

// Gives each test a download folder, a named server in the double and a fresh balance. A download
// test uses record 0 throughout: Put fills it, Connect opens its connection and waits for the file
// request, Send feeds it the file, and Finish collects the acknowledgements and lets the
// connection close. Connections are named after the server with a running number, ".0" for the
// first one.
class AskingLoopback : public testing::Test {
 protected:
  void SetUp() override {
    CopyText(settings.downloadFolder, dir.path().c_str());
    server = Unique("uploader");
    // The port is read back from the double's answer. If the answer has none, Field gives an empty
    // text, atoi turns it into 0, and the assertion ends the test.
    port = static_cast<u16>(std::atoi(Field(control.Ask("serve %s 0", server.c_str()), "port").c_str()));
    ASSERT_NE(port, 0);
    // The session record outlives a test, and the charges are checked as absolute numbers.
    session->balance = 1000;
    session->downloadTotal = session->spentSinceLogin = 0;
  }
  void TearDown() override {
    // Connections go first, so that none is still open on a record when the records are freed.
    for (u32 i = 0; i < PEER_SLOTS; ++i) CloseOutboundConnection(i);
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
    records.downloadCount = 0;
  }
  DownloadRecord& Put(const char* name, u64 size) {
    DownloadRecord& d = records.downloads[0];
    // Nothing of an earlier download may remain in the record, above all its received count, which
    // Send waits on.
    std::memset(&d, 0, sizeof d);
    CopyText(d.uploaderId, "uploader");
    CopyText(d.fileName, name);
    d.fileSize = size;
    d.itemIndex = 3;
    d.uploaderIp = inet_addr("127.0.0.1");
    d.uploaderPort = port;
    d.state = DS_CONNECTING;
    records.downloadCount = 1;
    return d;
  }
  // Runs the dispatcher until the double receives a packet of this kind on conn; its
  // last answer in *p.
  bool AwaitKind(const std::string& conn, const char* kind, std::string* p) {
    // Every try waits only briefly for a packet, so the dispatcher gets its turn in between.
    // Packets of other kinds are taken and dropped on the way, so a test that needs the
    // acknowledgements has to use Finish.
    return Pump([&] {
      *p = control.Ask("next %s timeout=5", conn.c_str());
      return Field(*p, "kind") == kind;
    });
  }
  // Connects record 0 and returns the file request the double received.
  std::string Connect(const std::string& conn) {
    // The last argument is the index of the download record that the connection serves.
    EXPECT_EQ(OpenDownloadConnection(records.downloads[0].uploaderIp, port, 0), 1);
    std::string request;
    // The request leaves the client only while the dispatcher runs, so the double is asked again
    // and again with a short timeout.
    EXPECT_TRUE(Pump([&] {
      request = control.Ask("expect %s 49 timeout=20", conn.c_str());
      return request.rfind("ok", 0) == 0;
    })) << request;
    return request;
  }
  // Sends the file from packet `first` in windows of 62 packets, each after the
  // client took the one before; `stopAfter` packets in all before the cut, or none.
  void Send(const std::string& conn, u64 size, u32 first, u32 stopAfter = 0) {
    // The number of whole packets; the rest goes into one closing packet. A size of 313345 gives
    // 306 whole packets and a closing one of 1 byte. A size of 1024 gives one whole packet and a
    // closing one of 0 bytes.
    u32 full = static_cast<u32>(size / 1024), k = first;
    const DownloadRecord& d = records.downloads[0];
    while (k < full) {
      u32 n = full - k < 62 ? full - k : 62;
      // Shortens the window so that the cut falls exactly on the wanted packet: with stopAfter 10
      // the first window has 10 packets instead of 62.
      if (stopAfter && k + n > stopAfter) n = stopAfter - k;
      ASSERT_EQ(control.Ask("sendfile %s %u %u", conn.c_str(), k, n), "ok");
      k += n;
      // received counts from the start of the file and includes what an earlier connection
      // brought, so the same comparison works for a resumed transfer. The next window waits for
      // it.
      ASSERT_TRUE(Pump([&] { return d.received >= static_cast<u64>(k) * 1024; })) << k;
      // Returns without the closing packet, so the transfer is left unfinished for the caller to
      // cut or continue.
      if (stopAfter && k == stopAfter) return;
    }
    ASSERT_EQ(control.Ask("sendfile %s %u 1 size=%u", conn.c_str(), full, static_cast<u32>(size % 1024)), "ok");
    ASSERT_TRUE(Pump([&] { return d.state == DS_COMPLETE; }));
  }
  // The acknowledged bytes up to the close request, then the close acknowledgement.
  u64 Finish(const std::string& conn) {
    // Packets of kind 50 each acknowledge chunkCount * chunkSize bytes, and kind 51 is the close
    // request that ends the sum. The caller compares the sum with the file size.
    u64 acked = 0;
    for (;;) {
      std::string p = control.Ask("next %s timeout=5000", conn.c_str());
      // After a failure the close acknowledgement is still sent below, so the connection gets its
      // chance to end.
      if (p.rfind("ok", 0) != 0) {
        ADD_FAILURE() << p;
        break;
      }
      if (Field(p, "kind") == "51") break;
      if (Field(p, "kind") == "50")
        acked += std::strtoull(Field(p, "chunkCount").c_str(), nullptr, 10) *
                 std::strtoull(Field(p, "chunkSize").c_str(), nullptr, 10);
    }
    EXPECT_EQ(control.Ask("send %s 163", conn.c_str()), "ok");
    // The client lets go of the connection only once the acknowledgement has come in through the
    // dispatcher.
    EXPECT_TRUE(Pump([] { return peerNetwork.outboundCount == 0; }));
    return acked;
  }
  bool Browse(u32 files, u32 folders, const std::string& packedFiles, const std::string& packedFolders) {
    return ::Browse(files, folders, packedFiles, packedFolders, server + ".0", port);
  }
  TempDir dir;
  std::string server;
  u16 port = 0;
};

TEST_F(AskingLoopback, FilesArriveByteIdenticalAndRenamed) {
  int n = 0;
  // The sizes lie around one packet, 1024 bytes, and around one window, 62 * 1024 = 63488 bytes.
  // The last one is three units of 104448 bytes and one byte more.
  for (u64 size : {1ull, 1023ull, 1024ull, 1025ull, 63488ull, 63489ull, 3ull * 104448 + 1}) {
    std::string name = "file" + std::to_string(size) + ".bin";
    std::string conn = server + "." + std::to_string(n++);
    Put(name.c_str(), size);
    std::string request = Connect(conn);
    EXPECT_EQ(Field(request, "resumeOffset"), "0") << size;
    EXPECT_EQ(Field(request, "fileName"), name);
    EXPECT_EQ(Field(request, "requesterId"), "downloader");
    Send(conn, size, 0);
    u64 acked = Finish(conn);
    EXPECT_EQ(acked, size) << "the uploader's count of bytes sent";
    EXPECT_TRUE(ReadAll(name) == Expected(size)) << size;
    // The file is received under the prefixed name and renamed when complete, so the prefixed one
    // must be gone.
    EXPECT_EQ(GetFileAttributesA(("[Pindo-Share]-" + name).c_str()), INVALID_FILE_ATTRIBUTES) << size;
    EXPECT_EQ(records.downloads[0].state, DS_COMPLETE);
  }
}

TEST_F(AskingLoopback, CutTransferResumesFromThePartialFileAndIsChargedOnce) {
  const u64 size = 3ull * 104448 + 1;
  DownloadRecord& d = Put("resumed.bin", size);
  Connect(server + ".0");
  Send(server + ".0", size, 0, 124);
  d.speed = 5000;  // as the last report left it
  ASSERT_EQ(control.Ask("close %s.0", server.c_str()), "ok");
  ASSERT_TRUE(Pump([&] { return d.state == DS_STOPPED; }));
  EXPECT_EQ(d.received, 124u * 1024);
  EXPECT_EQ(d.speed, 0u) << "the stopped row is written once more, with no speed";
  EXPECT_EQ(session->downloadTotal, 1u) << "the whole unit received before the cut";

  d.state = DS_CONNECTING;  // sent again
  std::string request = Connect(server + ".1");
  EXPECT_EQ(Field(request, "resumeOffset"), std::to_string(124u * 1024));
  Send(server + ".1", size, 124);
  Finish(server + ".1");
  EXPECT_TRUE(ReadAll("resumed.bin") == Expected(size));
  EXPECT_EQ(session->downloadTotal, 3u) << "rounded units of the file, none twice";
  EXPECT_EQ(session->balance, 997u);
}

TEST_F(AskingLoopback, ShortChunkCutsTheTransferAndTheResumeMakesAByteIdenticalFile) {
  const u64 size = 150000;
  DownloadRecord& d = Put("cut.bin", size);
  std::string conn = server + ".0";
  Connect(conn);
  // Ten whole packets, 10240 bytes, arrive before the false ending.
  Send(conn, size, 0, 10);
  // A chunk of 100 bytes at 10240 of 150000: the uploader claims the end too early.
  ASSERT_EQ(control.Ask("sendfile %s 10 1 size=100", conn.c_str()), "ok");
  std::string p;
  // The client itself asks to close in answer to the short chunk, and stops once that is
  // acknowledged.
  ASSERT_TRUE(AwaitKind(conn, "51", &p)) << p;
  EXPECT_NE(d.state, DS_COMPLETE);
  EXPECT_EQ(control.Ask("send %s 163", conn.c_str()), "ok");
  ASSERT_TRUE(Pump([&] { return d.state == DS_STOPPED; }));
  EXPECT_EQ(GetFileAttributesA("cut.bin"), INVALID_FILE_ATTRIBUTES) << "not renamed";
  // The 100 bytes of the short chunk are not in the file, so its length stays a whole number of
  // packets and the resume can start at packet 10.
  EXPECT_EQ(ReadAll("[Pindo-Share]-cut.bin"), Expected(10240)) << "the partial file keeps what came whole";
  EXPECT_EQ(session->downloadTotal, 0u) << "no full charge";

  d.state = DS_CONNECTING;  // sent again
  std::string request = Connect(server + ".1");
  EXPECT_EQ(Field(request, "resumeOffset"), "10240");
  Send(server + ".1", size, 10);
  Finish(server + ".1");
  EXPECT_TRUE(ReadAll("cut.bin") == Expected(size));
  // 150000 bytes are about 1.44 units of 104448 and round to 1, charged only now that the file is
  // complete.
  EXPECT_EQ(session->downloadTotal, 1u) << "the file's rounded units, once";
}

TEST_F(AskingLoopback, PurgedRecordTakesItsConnectionAlongAndTheNextDownloadStaysWhole) {
  // The first download ends; its uploader holds back the close acknowledgement.
  DownloadRecord& d = Put("first.bin", 3000);
  std::string old = server + ".0";
  Connect(old);
  // The file is complete after this, but the connection stays open because Finish, which would
  // send the close acknowledgement, is not called.
  Send(old, 3000, 0);
  ASSERT_EQ(d.state, DS_COMPLETE);
  ASSERT_EQ(Field(control.Ask("state %s wait=200", old.c_str()), "open"), "1");
  PurgeCompletedDownloads();
  EXPECT_EQ(d.state, DS_FREE);
  // Nothing was sent by the double, so it is the purge that ends the connection, without waiting
  // for the uploader.
  EXPECT_TRUE(Pump([] { return peerNetwork.outboundCount == 0; }));
  EXPECT_EQ(Field(control.Ask("state %s wait=500", old.c_str()), "closed"), "1") << "closed with its record";

  // The freed index serves the next download, resumed from its partial file.
  const u64 size = 5 * 1024 + 7;
  {
    std::ofstream("[Pindo-Share]-next.bin", std::ios::binary) << Expected(2048);
  }
  // Put fills index 0 again, the very record the first download used, so a leftover connection to
  // that index would now write into the new file.
  DownloadRecord& next = Put("next.bin", size);
  std::string conn = server + ".1";
  std::string request = Connect(conn);
  EXPECT_EQ(Field(request, "resumeOffset"), "2048");
  // Whatever the old uploader still sends finds no connection.
  control.Ask("sendfile %s 0 3", old.c_str());
  // The answers are not checked, since the double may no longer have a connection to send on.
  control.Ask("send %s 163", old.c_str());
  DWORD start = GetTickCount();
  // Used as a timer: the dispatcher runs for 300 ms, long enough to handle a stray packet if one
  // came in.
  Pump([&] { return GetTickCount() - start > 300; });
  EXPECT_EQ(next.state, DS_CONNECTING);
  EXPECT_EQ(next.received, 2048u);
  WIN32_FILE_ATTRIBUTE_DATA held = {};
  ASSERT_TRUE(GetFileAttributesExA("[Pindo-Share]-next.bin", GetFileExInfoStandard, &held));
  EXPECT_EQ(held.nFileSizeLow, 2048u) << "the partial file open for the next download is untouched";
  // The 2048 bytes already on disk are packets 0 and 1, so sending starts at packet 2.
  Send(conn, size, 2);
  Finish(conn);
  EXPECT_TRUE(ReadAll("next.bin") == Expected(size));
}

// A redirect and the login at the new server, as the client's link sees them: the
// link reset for the new connection, its login stream, then kind 128.
void LogInAgain() {
  if (!centralLink.recvBuffer) {
    ASSERT_EQ(AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, arena), 1);
    ASSERT_EQ(AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, arena), 1);
  }
  ResetCentralLink();
  BeginCentralLoginStream();
  std::string b(180, '\0');
  b[0] = 0x1F, b[1] = 0x2F, b[2] = static_cast<char>(180), b[4] = static_cast<char>(128);
  std::memcpy(&b[6], "downloader", 10);
  b[152] = static_cast<char>(200);
  b[178] = 1;
  std::memcpy(centralLink.recvBuffer, b.data(), b.size());
  centralLink.filled = static_cast<u32>(b.size());
  DispatchCentralPackets();
}

// The saved lists hold a stopped old.bin at record 0 with its partial file; since the
// save old.bin was removed and new3.bin took record 0. A redirect while the uploader
// holds new3.bin's transfer: the connection goes on into new3.bin's own record and
// file. A second transfer cut while the client logs in again resumes afterwards.
TEST_F(AskingLoopback, ARedirectWhileTheUploaderHoldsADownloadLeavesItsRecordAndFileWhole) {
  engineGlobals.loggedIn = 1;
  {
    std::ofstream("[Pindo-Share]-old.bin", std::ios::binary) << std::string(20480, 'o');
  }
  DownloadRecord& old = Put("old.bin", 150000);
  old.state = DS_STOPPED;
  old.received = 20480;
  CopyText(friendList[0], "pal");
  WriteUserLists();
  ASSERT_EQ(RemoveDownloadRecord(0), 1);
  CopyText(friendList[1], "pal2");

  const u64 size = 129520;
  DownloadRecord& d = Put("new3.bin", size);
  std::string conn = server + ".0";
  Connect(conn);
  Send(conn, size, 0, 20);
  LogInAgain();
  EXPECT_STREQ(d.fileName, "new3.bin");
  EXPECT_EQ(d.state, DS_TRANSFERRING);
  EXPECT_EQ(d.received, 20u * 1024);
  EXPECT_STREQ(friendList[1], "pal2");
  Send(conn, size, 20);
  Finish(conn);
  EXPECT_TRUE(ReadAll("new3.bin") == Expected(size));
  EXPECT_STREQ(d.fileName, "new3.bin");
  EXPECT_EQ(d.fileSize, size);
  EXPECT_EQ(ReadAll("[Pindo-Share]-old.bin"), std::string(20480, 'o')) << "the stored partial stays as it was";
  EXPECT_EQ(GetFileAttributesA("[Pindo-Share]-new3.bin"), INVALID_FILE_ATTRIBUTES);

  // Cut while the client logs in at the new server: stopped with what came whole,
  // then sent again and resumed to the whole file.
  const u64 size2 = 3ull * 104448 + 5;
  DownloadRecord& e = Put("cut3.bin", size2);
  Connect(server + ".1");
  Send(server + ".1", size2, 0, 100);
  ASSERT_EQ(control.Ask("close %s.1", server.c_str()), "ok");
  LogInAgain();
  ASSERT_TRUE(Pump([&] { return e.state == DS_STOPPED; }));
  EXPECT_STREQ(e.fileName, "cut3.bin");
  EXPECT_EQ(e.received, 100u * 1024);
  e.state = DS_CONNECTING;  // sent again
  std::string request = Connect(server + ".2");
  EXPECT_EQ(Field(request, "resumeOffset"), std::to_string(100u * 1024));
  Send(server + ".2", size2, 100);
  Finish(server + ".2");
  EXPECT_TRUE(ReadAll("cut3.bin") == Expected(size2));
  engineGlobals.loggedIn = 0;
  friendList[0][0] = friendList[1][0] = 0;
  ResetCentralLink();  // what the logins queued had no connection to go to
}

TEST_F(AskingLoopback, RefusedRequestLeavesNoEmptyPartialFile) {
  DownloadRecord& d = Put("refused.bin", 5000);
  std::string conn = server + ".0";
  Connect(conn);
  // The partial file is created with the request, before any data has come, so a refusal leaves an
  // empty one to be removed.
  EXPECT_NE(GetFileAttributesA("[Pindo-Share]-refused.bin"), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(control.Ask("send %s 161 refusalCode=2", conn.c_str()), "ok");
  std::string p;
  ASSERT_TRUE(AwaitKind(conn, "51", &p)) << p;
  EXPECT_EQ(control.Ask("send %s 163", conn.c_str()), "ok");
  ASSERT_TRUE(Pump([&] { return d.state == DS_STOPPED; }));
  EXPECT_EQ(GetFileAttributesA("[Pindo-Share]-refused.bin"), INVALID_FILE_ATTRIBUTES);
}

// A connection that ends before anything was written to the partial file its request
// made takes the file along: an oversized first chunk, and a flood of more than the
// receive buffer holds before the client takes any of it.
TEST_F(AskingLoopback, AnEarlyBadChunkOrAFloodLeavesNoEmptyPartialFile) {
  DownloadRecord& d = Put("bad.bin", 5000);
  std::string conn = server + ".0";
  Connect(conn);
  ASSERT_NE(GetFileAttributesA("[Pindo-Share]-bad.bin"), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(control.Ask("send %s 162 byteCount=1025", conn.c_str()), "ok");
  ASSERT_EQ(control.Ask("sendfile %s 0 1", conn.c_str()), "ok");
  std::string p;
  ASSERT_TRUE(AwaitKind(conn, "51", &p)) << p;
  EXPECT_EQ(control.Ask("send %s 163", conn.c_str()), "ok");
  ASSERT_TRUE(Pump([&] { return d.state == DS_STOPPED && peerNetwork.outboundCount == 0; }));
  EXPECT_EQ(GetFileAttributesA("[Pindo-Share]-bad.bin"), INVALID_FILE_ATTRIBUTES) << "after a bad chunk";

  DownloadRecord& f = Put("flood.bin", 500000);
  conn = server + ".1";
  Connect(conn);
  ASSERT_NE(GetFileAttributesA("[Pindo-Share]-flood.bin"), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(control.Ask("sendfile %s 0 100", conn.c_str()), "ok");  // 103200 bytes, none taken yet
  Sleep(500);
  ASSERT_TRUE(Pump([&] { return f.state == DS_STOPPED && peerNetwork.outboundCount == 0; }));
  EXPECT_EQ(f.received, 0u);
  EXPECT_EQ(GetFileAttributesA("[Pindo-Share]-flood.bin"), INVALID_FILE_ATTRIBUTES) << "after a flood";
}

// The six bytes of the transport's own "connected" packet, sent by the uploader after
// the last chunk, are not taken for a connect: the finished record stays whole and
// nothing is asked for again.
TEST_F(AskingLoopback, APeerCannotSendTheTransportsConnectedPacket) {
  DownloadRecord& d = Put("forged.bin", 3000);
  std::string conn = server + ".0";
  Connect(conn);
  Send(conn, 3000, 0);
  ASSERT_EQ(d.state, DS_COMPLETE);
  ASSERT_EQ(control.Ask("sendraw %s 1f2f0600f700", conn.c_str()), "ok");
  DWORD start = GetTickCount();
  Pump([&] { return GetTickCount() - start > 400; });
  std::string kinds;
  for (;;) {
    std::string p = control.Ask("next %s timeout=200", conn.c_str());
    if (p.rfind("ok", 0) != 0) break;
    kinds += Field(p, "kind") + " ";
  }
  EXPECT_EQ(kinds.find("49"), std::string::npos) << "asked again: " << kinds;
  EXPECT_NE(kinds.find("51"), std::string::npos) << kinds;
  EXPECT_EQ(d.state, DS_COMPLETE);
  EXPECT_EQ(d.received, 3000u);
  EXPECT_EQ(d.stopState, STOP_DONE);
  EXPECT_EQ(GetFileAttributesA("[Pindo-Share]-forged.bin"), INVALID_FILE_ATTRIBUTES) << "no new partial file";
  EXPECT_TRUE(ReadAll("forged.bin") == Expected(3000));
  EXPECT_EQ(control.Ask("send %s 163", conn.c_str()), "ok");
  EXPECT_TRUE(Pump([] { return peerNetwork.outboundCount == 0; }));
  EXPECT_EQ(d.state, DS_COMPLETE);
}

std::string Escaped(const std::string& bytes);

// Result slot 0 as the browse tab of owner, filled by the double as that user's
// personal server from the two packed tables; false when the browse did not end.
bool Browse(u32 files, u32 folders, const std::string& packedFiles, const std::string& packedFolders,
            const std::string& conn, u16 port, const char* owner) {
  ResultSlot& r = resultSlots[0];
  r.tabNumber = 0;
  r.mode = RS_BROWSE;
  CopyText(r.ownerId, owner);
  r.browseState = BS_RECEIVING;
  if (OpenBrowseConnection(inet_addr("127.0.0.1"), port, 0, owner) != 1) return false;
  u32 fileAt = 0, folderAt = 0;
  bool statsSent = false;
  return Pump([&] {
    std::string p = control.Ask("next %s timeout=5", conn.c_str());
    if (p == "err closed") return true;
    if (p.rfind("ok", 0) != 0) return false;
    std::string kind = Field(p, "kind");
    if (kind == "52" && !statsSent) {
      statsSent = true;
      control.Ask("send %s 164 fileCount=%u folderCount=%u fileTableSize=%u folderTableSize=%u", conn.c_str(), files,
                  folders, static_cast<u32>(packedFiles.size()), static_cast<u32>(packedFolders.size()));
      return false;
    }
    bool ofFiles = kind == "53";
    if (!ofFiles && kind != "54") return false;
    const std::string& table = ofFiles ? packedFiles : packedFolders;
    u32& at = ofFiles ? fileAt : folderAt;
    if (Field(p, "tableMode") == "0") at = 0;
    u32 n = static_cast<u32>(std::min<size_t>(1024, table.size() - at));
    control.Ask("send %s %u byteCount=%u offset=%u data=%s", conn.c_str(), ofFiles ? 165u : 166u, n, at,
                Escaped(table.substr(at, n)).c_str());
    at += n;
    return false;
  });
}

// Packs one table as the single entry of a zip archive and returns the archive's bytes. The writer
// is closed before the file is read back, since the archive is not complete until then.
std::string Packed(const std::string& table, const char* entryName) {
  {
    ZipWriter w;
    w.Create("packed.zip");
    w.AddFile(entryName, table.data(), table.size());
    w.Close();
  }
  std::string bytes = ReadAll("packed.zip");
  DeleteFileA("packed.zip");
  return bytes;
}

// Table bytes can be zeros or spaces, which a text command could not carry as they are, so each
// byte is written as % and two hex digits: 10 becomes %0A. Three characters and the ending zero
// fill the four bytes of hex.
std::string Escaped(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

// The entries of a browsed share's tables, as its owner writes them: a file's name,
// folder, a zero byte and size; a folder's name and parent.
void AppendFile(std::string& table, const std::string& name, u16 folder, u32 size) {
  // A file name's length takes one byte, so a name may have at most 255 characters; "ok.txt" makes
  // an entry of 1 + 6 + 2 + 1 + 4 = 14 bytes. The numbers are copied as they lie in memory.
  table += static_cast<char>(name.size());
  table += name;
  table.append(reinterpret_cast<const char*>(&folder), 2);
  table += '\0';
  table.append(reinterpret_cast<const char*>(&size), 4);
}
void AppendFolder(std::string& table, const char* name, u16 parent) {
  // Unlike a file's entry, a folder's has two bytes for the length.
  u16 length = static_cast<u16>(std::strlen(name));
  table.append(reinterpret_cast<const char*>(&length), 2);
  table += name;
  table.append(reinterpret_cast<const char*>(&parent), 2);
}

TEST_F(AskingLoopback, BrowseTakesBothTablesPieceByPiece) {
  const u32 files = 3000;
  std::string fileTable, folderTable;
  for (u32 i = 0; i < files; ++i) {
    char name[32];
    // The product wraps around at 32 bits and gives each name scattered hex digits, which compress
    // badly. Plain running names might pack into too few pieces for the test.
    int n = std::snprintf(name, sizeof name, "clip%05u-%x.avi", i, i * 2654435761u);
    AppendFile(fileTable, std::string(name, n), static_cast<u16>(i % 3), 1000 + i);
  }
  const char* folders[] = {"D:", "Movies", "HD"};
  // 0xFFFF stands for no parent, so the folders form the path D:, Movies, HD.
  u16 parents[] = {0xFFFF, 0, 1};
  for (int i = 0; i < 3; ++i) AppendFolder(folderTable, folders[i], parents[i]);
  std::string packedFiles = Packed(fileTable, "owner.dat"), packedFolders = Packed(folderTable, "ownertree.dat");
  ASSERT_GT(packedFiles.size(), 4u * 1024) << "several pieces";

  ResultSlot& r = resultSlots[0];
  ASSERT_TRUE(Browse(files, 3, packedFiles, packedFolders)) << "the browse did not end";
  EXPECT_EQ(r.folderRecordCount, 3u);
  ASSERT_EQ(r.recordCount, files);
  EXPECT_EQ(r.records[files - 1].itemIndex, files - 1);
  EXPECT_EQ(r.records[files - 1].fileSize, 1000u + files - 1);
  // Folders were given out as i % 3, so record 5 lies in folder 2.
  EXPECT_EQ(r.records[5].folderOrPing, 2u);
  EXPECT_EQ(r.records[0].ownerPort, port);
  EXPECT_EQ(r.browseState, BS_ENDED);
  // The buffer for the packed table is only needed while receiving and is gone when the browse has
  // ended.
  EXPECT_EQ(r.fileTableBuffer, nullptr);
  EXPECT_EQ(GetFileAttributesA("owner.dat"), INVALID_FILE_ATTRIBUTES) << "nothing unpacked to disk";
  FreeResultSlot(0);
  // Takes the slot away from tab 0 again, so that later tests find it unused.
  r.tabNumber = NONE_INDEX;
}

// The sender names its tables' entries after its id; an id Windows would read as a
// device is no path, and its share is listed like any other.
TEST_F(AskingLoopback, PeersWhoseIdsReadAsDevicesAreBrowsed) {
  int n = 0;
  for (const char* id : {"com1", "aux", "nul", "Lpt2", "con"}) {
    std::string fileTable, folderTable;
    AppendFile(fileTable, "song.mp3", 1, 4321);
    AppendFile(fileTable, "clip.avi", 0, 99);
    AppendFolder(folderTable, "D:", 0xFFFF);
    AppendFolder(folderTable, "Music", 0);
    const std::string owner = id;
    struct FreeSlot {
      ~FreeSlot() {
        FreeResultSlot(0);
        resultSlots[0].tabNumber = NONE_INDEX;
      }
    } freeSlot;  // also when a check below gives up
    boxes->boxes.clear();
    ASSERT_TRUE(::Browse(2, 2, Packed(fileTable, (owner + ".dat").c_str()), Packed(folderTable, (owner + "tree.dat").c_str()),
                         server + "." + std::to_string(n++), port, id))
        << id;
    const ResultSlot& r = resultSlots[0];
    EXPECT_EQ(r.browseState, BS_ENDED) << id;
    ASSERT_EQ(r.recordCount, 2u) << id;
    EXPECT_STREQ(r.records[0].fileName, "song.mp3");
    EXPECT_STREQ(r.records[0].ownerId, id);
    EXPECT_EQ(r.records[1].fileSize, 99u);
    ASSERT_EQ(r.folderRecordCount, 2u) << id;
    EXPECT_STREQ(r.folderRecords[1].name, "Music");
    RunPostedMessage(POSTED_BOX_TABLE_ZIP);
    EXPECT_TRUE(boxes->boxes.empty()) << id;
  }
}

TEST_F(AskingLoopback, DeviceAndDottedNamesOfABrowsedShareNeverBecomePaths) {
  // Files and folders a peer offers under names Windows would read as something else.
  const char* names[] = {"CON", "nul.txt", "...", ".. ", "..\xFE", "a\xB0", "ok.txt"};
  std::string fileTable;
  u16 folder = 0;
  for (const char* name : names) {
    AppendFile(fileTable, name, folder, 10);
    // The folder index runs 0, 1, 2, 0 and so on, which puts CON, ".. " and ok.txt into "top" and
    // the other names into the two folders with unusable names.
    folder = folder == 0 ? 1 : folder == 1 ? 2 : 0;
  }
  std::string folderTable;
  const char* folders[] = {"top", "CON", "..\xFE"};
  u16 parents[] = {0xFFFF, 0, 0};
  for (int i = 0; i < 3; ++i) AppendFolder(folderTable, folders[i], parents[i]);
  const u32 count = sizeof names / sizeof names[0];
  ASSERT_TRUE(Browse(count, 3, Packed(fileTable, "owner.dat"), Packed(folderTable, "ownertree.dat")));
  ASSERT_EQ(resultSlots[0].recordCount, count) << "listed as they came";
  // The capture is shared by the whole run, so boxes from earlier tests are removed before
  // counting.
  boxes->boxes.clear();
  // Stops before the last name, ok.txt, the only usable one. The call answers 1 even for a name it
  // does not queue, so the record count below is what tells.
  for (u32 i = 0; i + 1 < count; ++i) EXPECT_EQ(EnqueueDownload(0, i, nullptr), 1) << names[i];
  EXPECT_EQ(records.downloadCount, 0u) << "none of them is queued";
  EXPECT_TRUE(boxes->boxes.empty()) << "not even reported as already in the download folder";
  // The folder walk keeps the plain folder and skips the others with what lies beneath.
  EXPECT_EQ(EnqueueFolderTree(0, 0, "top"), 1);
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) {
    if (records.downloads[i].state != DS_FREE) {
      EXPECT_STREQ(records.downloads[i].fileName, "ok.txt") << records.downloads[i].subfolder;
    }
  }
  // Of the three files directly in "top" only ok.txt has a usable name; the four in the other
  // folders are skipped with their folders.
  EXPECT_EQ(records.downloadCount, 1u);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA("top\\*", &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int entries = 0;
  // The first entry came with FindFirstFileA, so it is counted before asking for the next.
  do ++entries;
  while (FindNextFileA(h, &found));
  FindClose(h);
  EXPECT_EQ(entries, 2) << "only . and ..: no folder was made beneath top";
  FreeResultSlot(0);
  resultSlots[0].tabNumber = NONE_INDEX;
}

}  // namespace
