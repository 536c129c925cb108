// What the client does with each packet of the central server: login answers and
// the session record, reject codes, redirect, notices, credits, the paged lists,
// the lost link. Packets are built here byte by byte from the wire layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/central_wire_values.h"
#include "client/engine/engine_globals.h"
#include "client/engine/peer_network.h"
#include "client/engine/search_probes.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tables.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"
#include "support/fake_central_io.h"
#include "tests/support/interface_trace.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<u8> Bytes;

// Low byte first, as the readers in Sent expect: 0x2F1F goes out as 1F 2F. It overwrites in place
// and never grows the vector, so Head must already have made the packet long enough.
void Put16(Bytes& b, size_t at, u16 v) {
  b[at] = static_cast<u8>(v);
  b[at + 1] = static_cast<u8>(v >> 8);
}
void Put32(Bytes& b, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
void Put64(Bytes& b, size_t at, u64 v) {
  // The cast keeps the low 32 bits and the high half follows four bytes on, so the whole value is
  // little-endian like the narrower ones.
  Put32(b, at, static_cast<u32>(v));
  Put32(b, at + 4, static_cast<u32>(v >> 32));
}
// Copies no terminator. A shorter text ends because Head zeroed the field, and a text that fills
// its field runs straight into the next one. The caller keeps it within the field.
void PutBytes(Bytes& b, size_t at, const std::string& s) { std::memcpy(&b[at], s.data(), s.size()); }

// A whole packet of `length` bytes: magic 0x2F1F, length, kind, payload zero.
Bytes Head(u16 kind, u16 length) {
  // One argument sets both the real size and the length field, so the two agree in each packet
  // built here. The zero fill also ends the texts that PutBytes copies.
  Bytes b(length, 0);
  Put16(b, 0, 0x2F1F);
  Put16(b, 2, length);
  Put16(b, 4, kind);
  return b;
}

// The id has 14 bytes at 6 to 19, the three 64-bit totals start at 152, and the partition count is
// the last two bytes, 178 and 179.
Bytes AcceptedLogin(const std::string& id, u64 balance, u64 upload, u64 download, u16 partitions) {
  Bytes b = Head(128, 180);
  PutBytes(b, 6, id);
  for (size_t i = 20; i < 152; ++i) b[i] = 0xEE;  // reserved: whatever it holds
  Put64(b, 152, balance);
  Put64(b, 160, upload);
  Put64(b, 168, download);
  // A nonzero value just before the partition count: a reader two bytes early would get 0xBEEF
  // instead of the 3 that the login test expects.
  Put16(b, 176, 0xBEEF);
  Put16(b, 178, partitions);
  return b;
}
Bytes Rejected(char code) {
  Bytes b = Head(129, 7);
  b[6] = static_cast<u8>(code);
  return b;
}
Bytes Balance(u64 value) {
  Bytes b = Head(136, 14);
  Put64(b, 6, value);
  return b;
}
// Offsets add up without gaps: balance 6 to 13, units 14 to 17, a 14-byte id 18 to 31, item 32 to
// 35, 36 bytes in all.
Bytes Credited(u64 balance, u32 units, const std::string& id, u32 item) {
  Bytes b = Head(132, 36);
  Put64(b, 6, balance);
  Put32(b, 14, units);
  PutBytes(b, 18, id);
  Put32(b, 32, item);
  return b;
}
Bytes RedirectTo(u8 a, u8 b2, u8 c, u8 d, u16 port) {
  Bytes b = Head(144, 12);
  b[6] = a, b[7] = b2, b[8] = c, b[9] = d;
  Put16(b, 10, port);
  return b;
}
// With `terminated` false the packet ends on the last character of the text: "edge" gives 24 bytes
// instead of 25, so only the length field tells where the text stops.
Bytes NoticeOf(u16 type, const std::string& text, bool terminated = true) {
  Bytes b = Head(246, static_cast<u16>(20 + text.size() + (terminated ? 1 : 0)));
  Put16(b, 6, type);
  // Nonzero filler between type and text. A reader that starts before offset 20 shows these
  // letters and fails the comparison of the box text.
  for (size_t i = 8; i < 20; ++i) b[i] = 'R';
  PutBytes(b, 20, text);
  return b;
}
Bytes ModeResult(u16 result) {
  Bytes b = Head(130, 8);
  Put16(b, 6, result);
  return b;
}
Bytes PeerAddressOf(u16 slot, const std::string& id, u32 ip, u16 port) {
  Bytes b = Head(134, 30);
  Put16(b, 6, slot);
  PutBytes(b, 8, id);
  Put32(b, 22, ip);
  Put16(b, 26, port);
  return b;
}

struct ServerEntry {
  std::string title, owner;
  i8 flag, category;
  u8 month, day, hour, minute;
  u16 files;
  u32 gigabytes;
};
// `sentCount` lets the count field disagree with the entries really present; -1 makes them agree.
// The length must fit 16 bits, which holds up to 885 entries (12 + 74 * 885 = 65502).
Bytes ServerPage(u16 partition, u16 continuation, const std::vector<ServerEntry>& entries, int sentCount = -1) {
  Bytes b = Head(133, static_cast<u16>(12 + 74 * entries.size()));
  Put16(b, 6, partition);
  Put16(b, 8, static_cast<u16>(sentCount < 0 ? entries.size() : sentCount));
  Put16(b, 10, continuation);
  for (size_t i = 0; i < entries.size(); ++i) {
    const ServerEntry& e = entries[i];
    size_t at = 12 + 74 * i;
    // The cut keeps a long title out of the owner field. A title of exactly 50 characters leaves
    // no zero byte, so the next byte is already the owner's first.
    PutBytes(b, at, e.title.substr(0, 50));
    PutBytes(b, at + 50, e.owner.substr(0, 12));
    // Flag and category are signed in the entry and travel as raw bytes: a category of -1 is sent
    // as 0xFF.
    b[at + 62] = static_cast<u8>(e.flag);
    b[at + 63] = static_cast<u8>(e.category);
    b[at + 64] = e.month, b[at + 65] = e.day, b[at + 66] = e.hour, b[at + 67] = e.minute;
    Put16(b, at + 68, e.files);
    Put32(b, at + 70, e.gigabytes);
  }
  return b;
}
// Owners are named own0, own1 and so on, which lets a test make one of them a friend. The default
// category 6 is counted under CAT_OTHER and is the highest one the list accepts; 7 is refused.
std::vector<ServerEntry> Servers(int n, i8 category = 6) {
  std::vector<ServerEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"title" + std::to_string(i), "own" + std::to_string(i), 1, category,
                                              1, 2, 3, 4, 5, 6});
  return out;
}
// The 6-byte entries stay zero because only the paging is looked at. A page of 200 entries is 1212
// bytes long.
Bytes TargetPage(u16 partition, u16 continuation, u16 count) {
  Bytes b = Head(131, static_cast<u16>(12 + 6 * count));
  Put16(b, 6, partition);
  Put16(b, 8, count);
  Put16(b, 10, continuation);
  return b;
}

// One packet the client sent, as the server reads it.
struct Sent {
  u16 kind;
  Bytes bytes;
  // The shift binds tighter than the `|`, so this is low byte plus high byte times 256. Neither
  // reader checks bounds; the helpers below expect the packet size before they read.
  u16 U16(size_t at) const { return static_cast<u16>(bytes[at] | bytes[at + 1] << 8); }
  u32 U32(size_t at) const { return U16(at) | static_cast<u32>(U16(at + 2)) << 16; }
};

// Drives the client's link end to end: Arrive queues scrambled bytes on the fake socket, Step lets
// the client read and dispatch them, and the tests then look at the engine's globals, the captured
// boxes, the interface trace and the packets sent back. GoogleTest builds a new object for each
// test, but the globals outlive it, so SetUp puts them back to a known start.
class CentralMessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The pool comes first because the session record and the tables are taken from it. A failed
    // ASSERT here makes GoogleTest skip the test body, so no test runs on a missing session.
    ASSERT_EQ(pool.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(pool), 1);
    ASSERT_EQ(AllocTables(pool), 1);
    SetDefaultSettings();
    appState = APP_ONLINE;
    loginTarget = LoginTarget{};
    partitionCount = 0;
    engineGlobals.loggedIn = 0;
    // Starts as not serving, so that ServerModeResults can see the value fall to 0 and come back.
    peerNetwork.notServing = 1;
    searchState = SearchState{};
    // Without this, rows left by an earlier test would make the category list rewrite its texts
    // where a first fill is expected to insert rows.
    ClearCategoryList();
    // Last, so that calls recorded during the setup are not counted by the test.
    interfaceTrace.clear();
  }
  void TearDown() override {
    // The record lies in the pool, so the global pointer is cleared before the memory goes away.
    session = nullptr;
    pool.Release();
  }
  // Only queues the bytes. Nothing is handled before Step, so a test may still change state after
  // this call and before the pass.
  void Arrive(const Bytes& packet) { link.ServerSends(packet); }
  // The link reset for a new connection, which then connects.
  void NewConnection() {
    // The order matters: the reset ends the old connection and leaves the link unconnected, so the
    // connect event has to follow it, and the login stream begins on the new connection.
    ResetCentralLink();
    OnCentralSocketEvent(CENTRAL_EVENT_CONNECT);
    BeginCentralLoginStream();
  }
  void Step() {
    // One read and then one dispatch pass. Several queued packets can be handled in that single
    // pass, unless one of them ends it; what is left waits in the link's buffer for the next pass.
    OnCentralSocketRead();
    DispatchCentralPackets();
  }
  // Every packet sent so far, in order.
  std::vector<Sent> SentPackets() const {
    // SentPlain takes the scrambling off as one continuous connection. A test that sends on more
    // than one connection has to clear `link.io.sent` before the new one, or the later bytes
    // decode wrongly.
    Bytes plain = link.SentPlain();
    std::vector<Sent> out;
    size_t at = 0;
    while (at + 6 <= plain.size()) {
      u16 length = static_cast<u16>(plain[at + 2] | plain[at + 3] << 8);
      // A length under 6 would not get past the head, and a length of 0 would loop for ever, so
      // both stop the walk. So does a packet of which only a part has been sent.
      if (length < 6 || at + length > plain.size()) break;
      out.push_back({static_cast<u16>(plain[at + 4] | plain[at + 5] << 8),
                     Bytes(plain.begin() + at, plain.begin() + at + length)});
      at += length;
    }
    return out;
  }
  // The (partition, continuation) of every server-list request sent.
  std::vector<std::pair<u16, u32>> ListRequests() const {
    std::vector<std::pair<u16, u32>> out;
    for (const Sent& s : SentPackets())
      if (s.kind == 19) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_EQ(s.bytes.size(), 12u);
        out.push_back({s.U16(6), s.U32(8)});
      }
    return out;
  }
  // Like ListRequests, but the continuation of a kind 17 request is 16 bits wide, which makes the
  // packet 10 bytes instead of 12.
  std::vector<std::pair<u16, u16>> TargetRequests() const {
    std::vector<std::pair<u16, u16>> out;
    for (const Sent& s : SentPackets())
      if (s.kind == 17) {
        EXPECT_EQ(s.bytes.size(), 10u);
        out.push_back({s.U16(6), s.U16(8)});
      }
    return out;
  }
  TempDir dir;
  CentralLinkFixture link;
  // Holds the session record and the tables. The link's buffers come from the pool inside `link`,
  // so releasing this one does not touch them.
  Arena pool;
  MessageCapture boxes;
};

typedef std::vector<std::pair<u16, u32>> Requests;

}  // namespace

TEST_F(CentralMessagesTest, LoginAcceptedFillsTheSessionAndAsksForTheFirstPage) {
  // The stored lists: one id in the history, two friends.
  std::string file(SETTINGS_FILE_SIZE, '\0');
  // Ids are stored 14 bytes apart, so this is history entry 1, with entry 0 left empty. The
  // zero-filled file supplies the terminators.
  std::memcpy(&file[LISTS_ID_HISTORY_OFFSET + 14], "visited", 7);
  std::memcpy(&file[LISTS_FRIENDS_OFFSET], "pal", 3);
  // Entry 3, with 1 and 2 left empty. The friend must keep its position: the trace below expects
  // row number 3, not 1.
  std::memcpy(&file[LISTS_FRIENDS_OFFSET + 3 * 14], "buddy", 5);
  dir.Write("Pindo.dat", file);
  // Nonzero starting values, so that a login that cleared these counters would be noticed.
  session->spentSinceLogin = 9;
  session->earnedSinceLogin = 4;
  ClearServerRows();
  // A leftover row from an earlier list; the accepted login must remove it before the first page
  // arrives.
  AddServerRow(0, 0, 0, 0, "old", "old", "");

  Arrive(AcceptedLogin("tester01", 5000, 300, 200, 3));
  Step();
  EXPECT_STREQ(session->ownId, "tester01");
  EXPECT_EQ(session->balance, 5000u);
  EXPECT_EQ(session->uploadTotal, 300u);
  EXPECT_EQ(session->downloadTotal, 200u);
  EXPECT_EQ(session->spentSinceLogin, 9u);  // counts on over logins
  EXPECT_EQ(session->earnedSinceLogin, 4u);
  EXPECT_EQ(partitionCount, 3u);
  EXPECT_EQ(engineGlobals.loggedIn, 1u);
  EXPECT_EQ(loginTarget.serverAnswered, 1u);
  EXPECT_EQ(appState, APP_ONLINE);
  EXPECT_EQ(serverList.rowCount, 0u);
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's arguments at the commas. The single request is partition 0 from continuation
  // 0.
  EXPECT_EQ(ListRequests(), (Requests{{0, 0}}));
  EXPECT_STREQ(idHistory[1], "visited");
  EXPECT_STREQ(friendList[3], "buddy");
  EXPECT_TRUE(boxes.boxes.empty());
  // The interface's calls can be compared only in a build that records them; the engine state
  // above is checked in the others too.
  if (InterfaceTraced()) {
    EXPECT_EQ(TraceOf("AddIdComboItem"), std::vector<std::string>{"AddIdComboItem visited"});
    EXPECT_EQ(TraceOf("AddFriendListViewRow"),
              (std::vector<std::string>{"AddFriendListViewRow pal 1 0", "AddFriendListViewRow buddy 1 3"}));
    // Reloading is switched off while the list is being fetched.
    // ServerListPagesAcrossPartitionsFillTheRows sees it switched on again after the last page.
    EXPECT_EQ(TraceOf("EnableServerListReload"), std::vector<std::string>{"EnableServerListReload 0"});
    EXPECT_EQ(TraceOf("ShowTourBalloonAgain").size(), 1u);  // first run: the search help
    EXPECT_TRUE(TraceOf("StartServerMode").empty());
  }
}

TEST_F(CentralMessagesTest, LoginAcceptedStartsTheServerAndTheTourByTheSettings) {
  if (!InterfaceTraced()) GTEST_SKIP() << "the interface's calls are recorded in the native build";
  struct Case {
    u32 autoStart, tourState;
    size_t serverStarts, balloons;
  };
  // Columns are the two settings, then the expected calls. Only tour state 1 shows the balloon,
  // while 2 and 7 do not; the server start follows its own setting whatever the tour state is.
  const Case cases[] = {{1, 1, 1, 1}, {0, 2, 0, 0}, {1, 7, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.autoStart << " " << c.tourState);
    NewConnection();
    // Cleared after the new connection, so that only calls caused by the login answer are counted.
    interfaceTrace.clear();
    settings.autoStartServer = c.autoStart;
    settings.tourState = c.tourState;
    Arrive(AcceptedLogin("me", 1, 0, 0, 1));
    Step();
    EXPECT_EQ(TraceOf("StartServerMode").size(), c.serverStarts);
    EXPECT_EQ(TraceOf("ShowTourBalloonAgain").size(), c.balloons);
    EXPECT_EQ(TraceOf("StartWebViewsAfterLogin").size(), 1u);
  }
}

TEST_F(CentralMessagesTest, EveryRejectCodeHasItsTextAndState) {
  struct Case {
    char code;
    const char* text;
    u32 state;
  };
  const Case cases[] = {
      {'0', "아디나 비번이 틀렸습니다.", APP_LOGIN_DIALOG},
      {'1', "아디나 비번이 틀렸습니다.", APP_LOGIN_DIALOG},
      {'3', "서버에 접속할 수 없습니다..", APP_LOGIN_DIALOG},
      {'6', "정지 당한 유저 입니다.", APP_LOGIN_DIALOG},
      {'7', "버전이 다릅니다.\r\n\r\n프로그램을 종료하시고 재설치 하세요", APP_EXIT_REQUESTED},
      // A code no row names is not left online without a login.
      {'2', "서버에 접속할 수 없습니다..", APP_LOGIN_DIALOG},
      {'5', "서버에 접속할 수 없습니다..", APP_LOGIN_DIALOG},
      {'x', "서버에 접속할 수 없습니다..", APP_LOGIN_DIALOG},
      {0, "서버에 접속할 수 없습니다..", APP_LOGIN_DIALOG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.code));
    NewConnection();
    boxes.boxes.clear();
    appState = APP_ONLINE;
    loginTarget.serverAnswered = 0;
    Arrive(Rejected(c.code));
    Arrive(Balance(77));  // waits: the pass ends after a refusal
    // Set after the balance packet was queued and before it could be handled. If the pass went on
    // past the refusal, the value would become 77.
    session->balance = 1;
    Step();
    // ASSERT, because the lines below index the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "경고");
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(appState, c.state);
    // A refusal is an answer too: the flag is set although the login failed. It later decides
    // which text a lost link shows.
    EXPECT_EQ(loginTarget.serverAnswered, 1u);
    EXPECT_EQ(engineGlobals.loggedIn, 0u);
    EXPECT_EQ(session->balance, 1u);
  }
}

TEST_F(CentralMessagesTest, DispatcherOwnKindsAndTheLostLink) {
  struct Case {
    const char* name;
    Bytes packet;
    u32 answered;
    const char* text;
    u32 state;
    // Whether the balance packet queued behind is still handled in the same pass. Only the
    // duplicate-login message lets it through, and it also leaves the state online.
    bool passGoesOn;
  };
  const Case cases[] = {
      {"duplicate login", Head(135, 6), 1, "다른곳에서 회원님의 아이디로 접속 하였습니다.", APP_ONLINE, true},
      {"server full", Head(240, 6), 0, "사용자가 너무 많아 접속 하실 수 없습니다.", APP_LOGIN_DIALOG, false},
      {"lost before an answer", Head(241, 6), 0, "서버의 응답이 없습니다.", APP_EXIT_REQUESTED, false},
      {"lost after an answer", Head(241, 6), 1, "서버와의 접속이 끊어졌습니다.", APP_EXIT_REQUESTED, false},
      {"unknown kind", Head(99, 10), 0, "서버와의 접속이 끊어졌습니다.", APP_EXIT_REQUESTED, false},
      {"a client kind", Head(16, 38), 0, "서버와의 접속이 끊어졌습니다.", APP_EXIT_REQUESTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewConnection();
    boxes.boxes.clear();
    appState = APP_ONLINE;
    // For kind 241 this flag picks the text: "no answer" when 0, "connection cut" when 1. An
    // unknown kind shows the second text even with the flag at 0.
    loginTarget.serverAnswered = c.answered;
    session->balance = 1;
    Arrive(c.packet);
    Arrive(Balance(42));
    Step();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "경고");
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(appState, c.state);
    EXPECT_EQ(session->balance, c.passGoesOn ? 42u : 1u);
  }
}

TEST_F(CentralMessagesTest, OneUploadCreditPerPass) {
  session->balance = 10;
  session->uploadTotal = 100;
  // The pass ends after a credit, so the second one stays in the buffer.
  Arrive(Credited(500, 3, "buyer", 0x10007));
  Arrive(Credited(600, 5, "buyer", 0x10007));
  Step();
  // The balance is replaced by the value sent, not added to: 500, not 510.
  EXPECT_EQ(session->balance, 500u);
  EXPECT_EQ(session->earnedSinceLogin, 3u);
  // Each unit adds 2 to the upload total: 100 + 2 * 3 = 106, then 106 + 2 * 5 = 116 after the
  // second credit. The earned counter takes the units themselves, 3 and then 8.
  EXPECT_EQ(session->uploadTotal, 106u);
  // A second pass without a read: the packet was already in the link's buffer, so no new bytes are
  // needed.
  DispatchCentralPackets();
  EXPECT_EQ(session->balance, 600u);
  EXPECT_EQ(session->earnedSinceLogin, 8u);
  EXPECT_EQ(session->uploadTotal, 116u);
}

TEST_F(CentralMessagesTest, RedirectTargetsTheNewServerAndRestartsTheLink) {
  loginTarget.connectPort = CENTRAL_PORT_DEFAULT;
  CopyText(loginTarget.connectHost, "127.0.0.1");
  // Half-sent bytes of the old connection are not carried over.
  link.io.sendScript = {3, 0};
  u8* p = AppendCentralPacket(12);
  ASSERT_NE(p, nullptr);
  p[4] = 19, p[5] = 0;
  FlushCentralSend();
  // Makes sure the setup worked: the socket took 3 of the 12 bytes and then blocked, so there
  // really is a remainder for the redirect to drop.
  ASSERT_GT(centralLink.queued, 0u);

  Arrive(RedirectTo(10, 200, 3, 255, 9911));
  Arrive(Balance(1234));  // dropped with the old connection's buffer
  session->balance = 5;
  Step();
  EXPECT_STREQ(loginTarget.connectHost, "10.200.3.255");
  EXPECT_EQ(loginTarget.connectPort, 9911);
  EXPECT_EQ(appState, APP_CONNECT);
  EXPECT_EQ(centralLink.queued, 0u);
  EXPECT_EQ(centralLink.filled, 0u);
  // The running scramble value must go back to its start, since the new server begins decoding at
  // its first byte.
  EXPECT_EQ(centralLink.scrambleValue, CENTRAL_SCRAMBLE_START);
  EXPECT_EQ(link.io.ends, 1) << "the old connection ends with the reset";
  EXPECT_EQ(centralLink.connected, 0u);
  // Another pass, to show that the balance packet is gone and not merely waiting: the balance
  // stays 5.
  DispatchCentralPackets();
  EXPECT_EQ(session->balance, 5u);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CentralMessagesTest, NoticesShowTheirOwnTextOnly) {
  struct Case {
    const char* name;
    Bytes packet;
    std::vector<std::string> shown;
  };
  // Longer than the 1024-byte text buffer, of which 1023 characters and the terminator remain.
  std::string longText(2000, 'n');
  const Case cases[] = {
      {"percent signs as they arrive", NoticeOf(3, "100% %s %n"), {"100% %s %n"}},
      {"another type", NoticeOf(2, "hidden"), {}},
      {"cut to the box", NoticeOf(3, longText), {std::string(1023, 'n')}},
      {"no terminator: the packet's end", NoticeOf(3, "edge", false), {"edge"}},
      {"empty", NoticeOf(3, ""), {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewConnection();
    boxes.boxes.clear();
    Arrive(c.packet);
    Arrive(NoticeOf(2, "NEXTPACKET"));  // right behind: never read as part of the text
    Step();
    std::vector<std::string> shown;
    for (const CapturedBox& b : boxes.boxes) {
      EXPECT_EQ(b.caption, "알림");
      shown.push_back(b.text);
    }
    // Compares the whole list, so the hidden type 2 notice sent behind each case also has to leave
    // no box.
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(appState, APP_ONLINE);
  }
}

TEST_F(CentralMessagesTest, ShortPacketsAreDroppedUnread) {
  // Each kind with a payload, cut to its head: nothing changes and the pass goes on.
  const u16 kinds[] = {128, 130, 131, 133, 134, 136, 246};
  // Each round puts a full balance packet behind the cut one. The 8 arriving proves that the short
  // packet was skipped by its length and that the pass continued.
  for (u16 kind : kinds) {
    SCOPED_TRACE(kind);
    NewConnection();
    appState = APP_ONLINE;
    session->balance = 3;
    engineGlobals.loggedIn = 0;
    Arrive(Head(kind, 6));
    Arrive(Balance(8));
    Step();
    EXPECT_EQ(session->balance, 8u);
    EXPECT_EQ(engineGlobals.loggedIn, 0u);
    EXPECT_EQ(appState, APP_ONLINE);
    EXPECT_TRUE(boxes.boxes.empty());
    // Also rules out a page request sent on the strength of an unread login answer or list page.
    EXPECT_TRUE(SentPackets().empty());
  }
  // A short refusal, credit or redirect ends the pass without changing the state.
  for (u16 kind : {u16(129), u16(132), u16(144)}) {
    // These three kinds get their own loop because the pass stops at them, so a balance packet
    // behind them would not be handled.
    NewConnection();
    Arrive(Head(kind, 6));
    Step();
    EXPECT_EQ(appState, APP_ONLINE);
  }
}

TEST_F(CentralMessagesTest, ServerModeResults) {
  // Result 1 means that the server could not be reached from outside: the client stays not
  // serving, explains it in a box and sends nothing.
  Arrive(ModeResult(1));
  Step();
  EXPECT_EQ(peerNetwork.notServing, 1u);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "서버 모드를 할 수 없습니다.\r\n\r\n방화벽이나 인터넷 공유기를 사용하실 경우에는\r\n\r\n서버모드를 하실수가 없습니다.");
  EXPECT_TRUE(SentPackets().empty());

  // Reachable, but no share folder is left and the picker is cancelled: the stop goes out.
  boxes.boxes.clear();
  CopyText(settings.shareFolder1, "");
  // The picker is a global, so it is kept here and put back right after the step, before any
  // ASSERT could leave the test early.
  FolderPicker picker = folderPicker;
  folderPicker = [](const char*, char*) { return 0; };
  Arrive(ModeResult(0));
  Step();
  folderPicker = picker;
  // The client already counts as serving when it sends the stop (kind 195). It goes back to not
  // serving only when kind 209 arrives.
  EXPECT_EQ(peerNetwork.notServing, 0u);
  EXPECT_TRUE(boxes.boxes.empty());
  std::vector<Sent> sent = SentPackets();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 195);
  EXPECT_EQ(sent[0].bytes.size(), 6u);

  Arrive(Head(209, 6));
  Step();
  EXPECT_EQ(peerNetwork.notServing, 1u);
  if (InterfaceTraced()) {
    EXPECT_EQ(TraceOf("SetServerButtons"),
              (std::vector<std::string>{"SetServerButtons 0", "SetServerButtons 0", "SetServerButtons 0"}));
  }
}

TEST_F(CentralMessagesTest, PeerAddressUpdatesTheFriendIconOnly) {
  // AddFriend returns the friend's position, which is the first number in the traced icon calls
  // below.
  ASSERT_EQ(AddFriend("pal"), 0);
  ASSERT_EQ(AddFriend("other"), 1);
  // The slot is not a browse tab for this id (none is open); a slot beyond the
  // eight is never touched. The 13th byte of the id counts as its end.
  Arrive(PeerAddressOf(0, "pal", 0, 0));
  Arrive(PeerAddressOf(0xFFFF, "pal", 0x0100007F, 7824));
  Arrive(PeerAddressOf(7, "other", 0, 0));
  Step();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(appState, APP_ONLINE);
  // An address of zero gives image 1 and a nonzero one gives image 0, so "pal" goes from 1 to 0
  // while "other" gets 1.
  if (InterfaceTraced()) {
    EXPECT_EQ(TraceOf("SetFriendRowImage"),
              (std::vector<std::string>{"SetFriendRowImage 0 1", "SetFriendRowImage 0 0", "SetFriendRowImage 1 1"}));
  }
}

TEST_F(CentralMessagesTest, SearchTargetPagesAcrossPartitions) {
  struct Page {
    u16 partition, continuation, count;
  };
  struct Case {
    const char* name;
    u32 partitions;
    std::vector<Page> pages;
    std::vector<std::pair<u16, u16>> requests;
  };
  // A page is full at 200 entries. A full one asks for the same partition at the continuation it
  // carried; a shorter one asks for the next partition from 0, or ends the search's paging after
  // the last. In the third case the 5-entry page of partition 0 leads to the request {1, 0}.
  const Case cases[] = {
      {"no partitions: the first short page ends", 0, {{0, 0, 3}}, {}},
      {"one partition", 1, {{0, 0, 0}}, {}},
      {"full pages continue, short ones move on",
       2,
       {{0, 17, 200}, {0, 0, 5}, {1, 4, 200}, {1, 9, 200}, {1, 0, 1}},
       {{0, 17}, {1, 0}, {1, 4}, {1, 9}}},
      {"a full last page asks once more", 1, {{0, 33, 200}, {0, 0, 0}}, {{0, 33}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sent bytes are decoded as a single connection, so those of the previous case must go
    // before the new one starts.
    link.io.sent.clear();
    NewConnection();
    partitionCount = c.partitions;
    searchState.allPagesReceived = 0;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      // Checked before each page: the end must not be announced until the last page has been
      // handled.
      EXPECT_EQ(searchState.allPagesReceived, 0u);
      Arrive(TargetPage(c.pages[i].partition, c.pages[i].continuation, c.pages[i].count));
      Step();
    }
    EXPECT_EQ(TargetRequests(), c.requests);
    EXPECT_EQ(searchState.allPagesReceived, 1u);
  }
}

TEST_F(CentralMessagesTest, ServerListPagesAcrossPartitionsFillTheRows) {
  // own3 is among the generated owners and "absent" is not, so the finished list gives the first
  // friend image 0 and the second image 1.
  ASSERT_EQ(AddFriend("own3"), 0);
  ASSERT_EQ(AddFriend("absent"), 1);
  partitionCount = 2;
  ClearServerRows();
  Arrive(ServerPage(0, 0x1234, Servers(50)));
  Step();
  Arrive(ServerPage(0, 0, Servers(2)));
  Arrive(ServerPage(1, 0, Servers(50)));
  Step();
  // A full server page has 50 entries. The first asks for its continuation 0x1234, the 2-entry
  // page moves on to partition 1, and the full page there asks again. The rows add up to 50 + 2 +
  // 50 = 102.
  EXPECT_EQ(ListRequests(), (Requests{{0, 0x1234}, {1, 0}, {1, 0}}));
  EXPECT_EQ(serverList.rowCount, 102u);
  Arrive(ServerPage(1, 0, {}));  // the empty page behind a full last one ends the list
  Step();
  EXPECT_EQ(ListRequests().size(), 3u);
  EXPECT_EQ(serverList.categoryCounts[CAT_OTHER], 102u);
  if (InterfaceTraced()) {
    EXPECT_EQ(TraceOf("EnableServerListReload"), std::vector<std::string>{"EnableServerListReload 1"});
    EXPECT_EQ(TraceOf("InsertCategoryListRow").front(), "InsertCategoryListRow 0 전체서버(102) 0 0");
    EXPECT_EQ(TraceOf("InsertCategoryListRow").back(), "InsertCategoryListRow 7 기타(102) 1 7");
    EXPECT_EQ(TraceOf("SetFriendRowImage"),
              (std::vector<std::string>{"SetFriendRowImage 0 0", "SetFriendRowImage 1 1"}));
    EXPECT_EQ(TraceOf("SortServerListByOpenTime").size(), 1u);
    // A second fetch only rewrites the eight texts.
    interfaceTrace.clear();
    ClearServerRows();
    Arrive(ServerPage(1, 0, Servers(1)));
    Step();
    EXPECT_TRUE(TraceOf("InsertCategoryListRow").empty());
    EXPECT_EQ(TraceOf("SetCategoryListRowText").size(), 8u);
    EXPECT_EQ(TraceOf("SetCategoryListRowText")[7], "SetCategoryListRowText 7 기타(1)");
  }
}

TEST_F(CentralMessagesTest, ServerListEntriesAsShown) {
  char forbidden[1][FILTER_WORD_SIZE] = {"BAD"};
  // The filter is pointed at a local array, so the old tables are put back before the first ASSERT
  // can return and leave a dangling pointer.
  WordFilterTables saved = wordFilter;
  wordFilter.forbiddenWords = forbidden;
  wordFilter.forbiddenCount = 1;
  partitionCount = 1;
  ClearServerRows();
  std::vector<ServerEntry> e = {
      {"a bad title", "kim", 0, CAT_MUSIC, 3, 7, 9, 5, 12, 1234},
      {std::string(50, 'T'), std::string(12, 'o'), 5, CAT_GAME, 12, 31, 23, 59, 65535, 4000000000u},
  };
  Arrive(ServerPage(0, 0, e));
  Step();
  wordFilter = saved;
  ASSERT_EQ(serverList.rowCount, 2u);
  const ServerRow& r = serverList.rows[0];
  EXPECT_STREQ(r.title, "a bad title");  // the row keeps it unmasked
  EXPECT_STREQ(r.ownerId, "kim");
  EXPECT_STREQ(r.openTime, "03/07 09:05");
  // The unary plus widens the small integer to int, so a failed comparison prints a number and not
  // a character.
  EXPECT_EQ(+r.category, CAT_MUSIC);
  EXPECT_EQ(+r.fileCount, 12);
  EXPECT_EQ(+r.totalSizeGb, 1234u);
  EXPECT_EQ(serverList.rows[1].flag, 5);
  EXPECT_EQ(std::strlen(serverList.rows[1].title), 50u);
  // Twelve characters fill the owner field on the wire without a zero byte, so the row has to
  // supply its own terminator.
  EXPECT_EQ(std::string(serverList.rows[1].ownerId), std::string(12, 'o'));
  if (InterfaceTraced()) {
    std::vector<std::string> rows = TraceOf("AddServerListViewRow");
    ASSERT_EQ(rows.size(), 2u);
    // Only the shown title is masked, and "BAD" matches "bad" regardless of case. The number after
    // the owner is 1 for flag 0 and 0 for flag 5.
    EXPECT_EQ(rows[0], "AddServerListViewRow 0 kim 1 a ### title|12|1,234G|03/07 09:05");
    EXPECT_EQ(rows[1], "AddServerListViewRow 1 " + std::string(12, 'o') + " 0 " + std::string(50, 'T') +
                           "|65535|4,000,000,000G|12/31 23:59");
  }
}

TEST_F(CentralMessagesTest, BadCategoryStopsTheList) {
  struct Case {
    const char* name;
    i8 category;
  };
  // The values just outside both ends of the accepted range 0 to 6.
  const Case cases[] = {{"category 7", 7}, {"negative category", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link.io.sent.clear();
    NewConnection();
    interfaceTrace.clear();
    partitionCount = 1;
    ClearServerRows();
    std::vector<ServerEntry> e = Servers(50);
    // Entry 20 of 50, so the rows 0 to 19 before it have already been added and stay, while
    // nothing after it is read.
    e[20].category = c.category;
    Arrive(ServerPage(0, 9, e));
    Step();
    EXPECT_EQ(serverList.rowCount, 20u);
    // The page is full and carries continuation 9, which would normally bring a request. A bad
    // category stops the paging as well, and the list is not finished either.
    EXPECT_TRUE(ListRequests().empty());
    if (InterfaceTraced()) {
      EXPECT_TRUE(TraceOf("EnableServerListReload").empty());
      EXPECT_TRUE(TraceOf("InsertCategoryListRow").empty());
      EXPECT_EQ(TraceOf("AddServerListViewRow").size(), 20u);
    }
  }
}

TEST_F(CentralMessagesTest, PageCountBeyondItsLengthIsCut) {
  partitionCount = 1;
  ClearServerRows();
  // Says 50 entries, holds 2: two rows, and the paging follows the count sent.
  Arrive(ServerPage(0, 4, Servers(2), 50));
  Step();
  // The packet is 12 + 2 * 74 = 160 bytes long, which leaves room for two entries whatever the
  // count says.
  EXPECT_EQ(serverList.rowCount, 2u);
  // The claimed 50 makes it a full page, so the next request repeats partition 0 with continuation
  // 4. Counting the two rows instead would have ended the list.
  EXPECT_EQ(ListRequests(), (Requests{{0, 4}}));
}
