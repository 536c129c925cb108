// The central packets: exact bytes of everything the client sends, and the checked
// readers of everything it receives (short packets, counts past the end, texts
// without their NUL).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_wire_values.h"
#include "support/fake_central_io.h"

namespace {

// Builders and readers are checked from opposite ends. A builder fills a raw buffer and the result
// is compared as hex, while a reader is handed a packet put together from little-endian pieces and
// must return 1 with the right fields, or 0 when it refuses. Bytes, U16, U32, U64, Room and Filler
// make those pieces, Cat joins them and Packet puts the header in front. One builder test goes
// through the link fixture instead, to see the packet leave through the queue.
std::string Hex(const u8* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::vector<u8> Bytes(std::initializer_list<int> list) {
  std::vector<u8> v;
  for (int b : list) v.push_back(static_cast<u8>(b));
  return v;
}
// Low byte first, like each number on this wire: 1014 is 0x03F6 and becomes f6 03, as the login
// case below shows.
std::vector<u8> U16(u16 v) { return Bytes({v & 0xFF, v >> 8}); }
std::vector<u8> U32(u32 v) { return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }
std::vector<u8> U64(u64 v) { return Cat(U32(static_cast<u32>(v)), U32(static_cast<u32>(v >> 32))); }
// A text field of fixed width n. Text that reaches n gets no NUL, and a nonzero fill leaves none
// after shorter text either, so Room("", 50, 'T') is fifty T's with no end mark. That is how the
// reader tests make unterminated texts.
std::vector<u8> Room(const char* text, size_t n, u8 fill = 0) {
  std::vector<u8> v(n, fill);
  for (size_t i = 0; text[i] && i < n; ++i) v[i] = static_cast<u8>(text[i]);
  if (fill == 0 && std::strlen(text) < n) v[std::strlen(text)] = 0;
  return v;
}
std::vector<u8> Filler(size_t n, u8 b) { return std::vector<u8>(n, b); }

}  // namespace

// Each builder writes into a queue slot holding stale bytes (0xCC): every byte of the
// packet must be its own.
TEST(CentralPacketBuilders, GoldenBytesOfEveryKindTheClientSends) {
  // The length goes into the header and also says how many bytes are compared, so a wrong value
  // fails the row even when the builder is right.
  struct Case {
    const char* name;
    u16 length;
    std::function<void(u8*)> fill;
    std::string hex;
  };
  // Each hex string starts with the magic 1f2f, then length and kind: 2600 1000 is 38 bytes of
  // kind 16. The Korean search text is expected as b3ebb7a1, two bytes a syllable, so the literal
  // has to be compiled into the Korean code page; as UTF-8 it would take six bytes. The cut cases
  // pass too much on purpose: a 16-letter id keeps 13 letters and its NUL, and 60 x's leave 50.
  const Case cases[] = {
      {"16 login, id cut to 13", 38, [](u8* p) { FillLoginPacket(p, "abcdefghijklmnop", "pw", 1014, 7825); },
       "1f2f260010006162636465666768696a6b6c6d007077000000000000000000000000f603911e"},
      {"17 first request", 62, [](u8* p) { FillSearchTargetsFirst(p, "노래"); },
       "1f2f3e00110000000000b3ebb7a1000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000"},
      {"17 next page", 10, [](u8* p) { FillSearchTargetsNext(p, 3, 0x1234); }, "1f2f0a00110003003412"},
      {"18 download charge", 28, [](u8* p) { FillDownloadCharge(p, "uploader", 7, 0x00010203); },
       "1f2f1c00120075706c6f616465720000000000000700000003020100"},
      {"19 server list request, u32 continuation", 12, [](u8* p) { FillServerListRequest(p, 2, 0xBEEF); },
       "1f2f0c0013000200efbe0000"},
      {"20 peer address request", 22, [](u8* p) { FillPeerAddressRequest(p, 5, "friend"); },
       "1f2f160014000500667269656e640000000000000000"},
      {"21 downloads queued", 6, [](u8* p) { FillHeaderOnlyPacket(p, PK_DOWNLOADS_QUEUED); }, "1f2f06001500"},
      {"192 server mode request", 6, [](u8* p) { FillHeaderOnlyPacket(p, PK_SERVER_MODE_REQUEST); },
       "1f2f0600c000"},
      {"193 reachability echo", 10, [](u8* p) { FillReachabilityEcho(p, 0xCAFEBABE); }, "1f2f0a00c100bebafeca"},
      {"194 server info, title cut to 50", 70,
       [](u8* p) { FillServerInfo(p, 1234, 1, 1, std::string(60, 'x').c_str(), 6); },
       "1f2f4600c200d204000001000000010078787878787878787878787878787878787878787878787878787878787878787878"
       "7878787878787878787878787878787800000600"},
      {"195 server mode stop", 6, [](u8* p) { FillHeaderOnlyPacket(p, PK_SERVER_MODE_STOP); }, "1f2f0600c300"},
      {"242 link marker", 10, [](u8* p) { FillLinkMarkerPacket(p); },
       "1f2f0a00f200" + Hex(U32(CENTRAL_LINK_MARKER).data(), 4)},
      {"244 keep-alive", 6, [](u8* p) { FillHeaderOnlyPacket(p, PK_KEEPALIVE); }, "1f2f0600f400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stay larger than the longest packet, since the byte just after it is read too: the
    // longest case is 70 bytes, so buffer[70] has to exist.
    u8 buffer[80];
    std::memset(buffer, 0xCC, sizeof buffer);
    // Magic and length are put in before the builder runs. From offset 4 on, the kind and the
    // payload must come from the builder, or a 0xCC shows up in the hex.
    PutU16(buffer, PACKET_MAGIC);
    PutU16(buffer + 2, c.length);
    c.fill(buffer);
    EXPECT_EQ(Hex(buffer, c.length), c.hex);
    EXPECT_EQ(buffer[c.length], 0xCC);  // nothing past the packet
  }
}

// Runs the whole way out: build, queue, scramble, send. SentPlain takes the scrambling off again,
// and a queue count of 0 proves that the call sent the packet at once instead of leaving it for a
// later flush.
TEST(CentralPacketBuilders, DownloadChargeIsQueuedAndFlushed) {
  CentralLinkFixture f;
  SendDownloadCharge("owner", 0, 9);
  std::vector<u8> expected = Packet(PK_DOWNLOAD_CHARGE, Cat(Cat(Room("owner", 14), U32(0)), U32(9)));
  EXPECT_EQ(f.SentPlain(), expected);
  EXPECT_EQ(centralLink.queued, 0u);
}

// ---- readers ----

TEST(CentralPacketReaders, LoginAccepted) {
  // The 0xEE block and the 0xFFFF before the last field are marks: a reader that is off by a field
  // would return them instead of the real values.
  std::vector<u8> p = Packet(PK_LOGIN_ACCEPTED, Cat(Cat(Cat(Cat(Cat(Cat(Room("abcdefghijklmn", 14, 'z'),
                                                                      Filler(132, 0xEE)),
                                                                  U64(0x1122334455667788ull)),
                                                              U64(500)),
                                                          U64(300)),
                                                      U16(0xFFFF)),
                                                  U16(4)));
  // Checks the test's own packet first: 6 header bytes + 14 + 132 + 8 + 8 + 8 + 2 + 2 = 180. If a
  // piece has the wrong width, it fails here and not as a puzzling field value.
  ASSERT_EQ(p.size(), 180u);
  LoginAccepted a;
  ASSERT_EQ(ReadLoginAccepted(p.data(), &a), 1);
  EXPECT_STREQ(a.ownId, "abcdefghijklm");  // no NUL in the room: 13 characters kept
  EXPECT_EQ(a.balance, 0x1122334455667788ull);
  EXPECT_EQ(a.uploadTotal, 500u);
  EXPECT_EQ(a.downloadTotal, 300u);
  EXPECT_EQ(a.partitionCount, 4);
}

// One block for each kind without a variable part. The reader's result is asserted before the
// fields, because after a refusal they may never have been set.
TEST(CentralPacketReaders, FixedKindsDecodeTheirFields) {
  char code = 0;
  std::vector<u8> rejected = Packet(PK_LOGIN_REJECTED, Bytes({'7'}));
  ASSERT_EQ(ReadLoginRejected(rejected.data(), &code), 1);
  EXPECT_EQ(code, '7');

  u16 port = 0;
  std::vector<u8> result = Packet(PK_SERVER_MODE_RESULT, U16(2));
  ASSERT_EQ(ReadServerModeResult(result.data(), &port), 1);
  EXPECT_EQ(port, 2);

  UploadCredited c;
  std::vector<u8> credited =
      Packet(PK_UPLOAD_CREDITED, Cat(Cat(Cat(U64(77), U32(3)), Room("downloader", 14)), U32(0x00050009)));
  ASSERT_EQ(ReadUploadCredited(credited.data(), &c), 1);
  EXPECT_EQ(c.balance, 77u);
  EXPECT_EQ(c.units, 3u);
  EXPECT_STREQ(c.downloaderId, "downloader");
  EXPECT_EQ(c.itemIndex, 0x00050009u);

  PeerAddress a;
  std::vector<u8> address =
      Packet(PK_PEER_ADDRESS, Cat(Cat(Cat(Cat(U16(7), Room("abcdefghijklmn", 14, 'q')), Bytes({10, 0, 0, 7})),
                                      U16(7824)),
                                  U16(0x0101)));
  ASSERT_EQ(ReadPeerAddress(address.data(), &a), 1);
  EXPECT_EQ(a.slotIndex, 7);
  EXPECT_STREQ(a.userId, "abcdefghijkl");  // the 13th byte counts as the NUL
  // Compared as bytes in memory, in the order they had in the packet. The integer value would
  // depend on the machine's byte order.
  const u8* ip = reinterpret_cast<const u8*>(&a.serverIp);
  EXPECT_EQ(std::vector<u8>(ip, ip + 4), Bytes({10, 0, 0, 7}));
  EXPECT_EQ(a.serverPort, 7824);
  EXPECT_EQ(a.serverFlags, 0x0101);

  u64 balance = 0;
  // The value needs 40 bits, so a reader that took only the low 32 would fail.
  std::vector<u8> b = Packet(PK_BALANCE, U64(0xFFFFFFFFFFull));
  ASSERT_EQ(ReadBalance(b.data(), &balance), 1);
  EXPECT_EQ(balance, 0xFFFFFFFFFFull);

  Redirect r;
  std::vector<u8> redirect = Packet(PK_REDIRECT, Cat(Bytes({192, 168, 1, 250}), U16(9901)));
  ASSERT_EQ(ReadRedirect(redirect.data(), &r), 1);
  EXPECT_EQ(std::vector<u8>(r.serverIp, r.serverIp + 4), Bytes({192, 168, 1, 250}));
  EXPECT_EQ(r.serverPort, 9901);

  u32 token = 0;
  std::vector<u8> probe = Packet(PK_REACHABILITY_PROBE, U32(0xDEADBEEF));
  ASSERT_EQ(ReadReachabilityProbe(probe.data(), &token), 1);
  EXPECT_EQ(token, 0xDEADBEEFu);
}

// A packet one byte shorter than its kind's layout (the rest of the buffer is stale),
// or of another kind, is refused by its reader.
TEST(CentralPacketReaders, ShortOrOtherKindIsRefused) {
  // Here size is the smallest packet the reader accepts. For the paged kinds 131 and 133 that is
  // 12 bytes, the header and three u16 with no entries; for a notice it is 20, with no text at
  // all.
  struct Case {
    const char* name;
    u16 kind;
    u16 size;
    std::function<int(const u8*)> read;
  };
  const Case cases[] = {
      {"128", PK_LOGIN_ACCEPTED, 180, [](const u8* p) { LoginAccepted a; return ReadLoginAccepted(p, &a); }},
      {"129", PK_LOGIN_REJECTED, 7, [](const u8* p) { char c; return ReadLoginRejected(p, &c); }},
      {"130", PK_SERVER_MODE_RESULT, 8, [](const u8* p) { u16 r; return ReadServerModeResult(p, &r); }},
      {"131", PK_SEARCH_TARGETS, 12, [](const u8* p) { PacketPage g; return ReadSearchTargetsPage(p, &g); }},
      {"132", PK_UPLOAD_CREDITED, 36, [](const u8* p) { UploadCredited c; return ReadUploadCredited(p, &c); }},
      {"133", PK_SERVER_LIST_PAGE, 12, [](const u8* p) { PacketPage g; return ReadServerListPage(p, &g); }},
      {"134", PK_PEER_ADDRESS, 30, [](const u8* p) { PeerAddress a; return ReadPeerAddress(p, &a); }},
      {"136", PK_BALANCE, 14, [](const u8* p) { u64 b; return ReadBalance(p, &b); }},
      {"144", PK_REDIRECT, 12, [](const u8* p) { Redirect r; return ReadRedirect(p, &r); }},
      {"246", PK_NOTICE, 20, [](const u8* p) { Notice n; return ReadNotice(p, &n); }},
      {"208", PK_REACHABILITY_PROBE, 10, [](const u8* p) { u32 t; return ReadReachabilityProbe(p, &t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> whole = Packet(c.kind, Filler(c.size - 6, 0));
    EXPECT_EQ(c.read(whole.data()), 1);
    // One payload byte is missing, so the header says size - 1, yet the vector still holds size
    // bytes. A reader that ignores the length finds the 0xAB there and accepts, which fails the
    // check without reading outside the vector.
    std::vector<u8> shorter = Packet(c.kind, Filler(c.size - 7, 0));
    shorter.push_back(0xAB);  // a stale byte beyond `length`
    PutU16(shorter.data() + 2, static_cast<u16>(c.size - 1));
    EXPECT_EQ(c.read(shorter.data()), 0);
    // Full size but the next kind number, so only the reader's own check of the kind can refuse
    // it.
    std::vector<u8> other = Packet(static_cast<u16>(c.kind + 1), Filler(c.size - 6, 0));
    EXPECT_EQ(c.read(other.data()), 0);
  }
}

TEST(CentralPacketReaders, SearchTargetsCountIsCutToWhatThePacketHolds) {
  // The expected count is the smaller of what the sender claims and the whole 6-byte entries
  // present. With 200 claimed, 3 entries and 5 spare bytes, 23 bytes follow the page header and 23
  // / 6 gives 3.
  struct Case {
    u16 sentCount;
    size_t entriesPresent;
    size_t extraBytes;
    u16 expected;
  };
  const Case cases[] = {{2, 2, 0, 2}, {200, 3, 0, 3}, {200, 3, 5, 3}, {1, 3, 0, 1}, {0, 0, 0, 0}, {5, 0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentCount);
    std::vector<u8> payload = Cat(Cat(U16(1), U16(c.sentCount)), U16(400));
    // Address and port both depend on i, so reading an entry at the wrong offset gives a visible
    // mismatch.
    for (size_t i = 0; i < c.entriesPresent; ++i)
      payload = Cat(Cat(payload, Bytes({10, 0, 0, int(i)})), U16(static_cast<u16>(7824 + i)));
    payload = Cat(payload, Filler(c.extraBytes, 0x77));
    std::vector<u8> p = Packet(PK_SEARCH_TARGETS, payload);
    PacketPage page;
    ASSERT_EQ(ReadSearchTargetsPage(p.data(), &page), 1);
    EXPECT_EQ(page.partition, 1);
    // The claim is kept as sent, next to the cut number. Loops over entries must go by count:
    // sentCount may point far past the packet.
    EXPECT_EQ(page.sentCount, c.sentCount);
    EXPECT_EQ(page.continuation, 400);
    EXPECT_EQ(page.count, c.expected);
    for (u16 i = 0; i < page.count; ++i) {
      SearchTarget t;
      ReadSearchTarget(page, i, &t);
      const u8* ip = reinterpret_cast<const u8*>(&t.serverIp);
      EXPECT_EQ(std::vector<u8>(ip, ip + 4), Bytes({10, 0, 0, i}));
      EXPECT_EQ(t.serverPort, 7824 + i);
    }
  }
}

TEST(CentralPacketReaders, ServerListEntriesAddTheirNulsAndCountIsCut) {
  // Title and owner fill their rooms to the last byte. The reader has to add a NUL to each, so its
  // fields need one byte more than the 50 and 12 on the wire.
  std::vector<u8> entry = Cat(Cat(Cat(Cat(Room("", 50, 'T'), Room("", 12, 'o')), Bytes({0, 6, 12, 31, 23, 59})),
                                  U16(321)),
                              U32(9));
  ASSERT_EQ(entry.size(), 74u);
  // The -1 travels as the byte 0xFF and must come back as -1, so category is read as signed.
  std::vector<u8> second = Cat(Cat(Cat(Cat(Room("작은", 50), Room("own", 12)), Bytes({1, -1, 1, 2, 3, 4})), U16(0)),
                               U32(0));
  // Says 50 entries, holds two and a half.
  std::vector<u8> p = Packet(PK_SERVER_LIST_PAGE, Cat(Cat(Cat(Cat(Cat(U16(0), U16(50)), U16(50)), entry), second),
                                                      Filler(37, 0x55)));
  PacketPage page;
  ASSERT_EQ(ReadServerListPage(p.data(), &page), 1);
  EXPECT_EQ(page.sentCount, 50);
  ASSERT_EQ(page.count, 2);
  ServerListEntryFields e;
  ReadServerListEntry(page, 0, &e);
  EXPECT_EQ(std::string(e.title), std::string(50, 'T'));
  EXPECT_EQ(std::string(e.ownerId), std::string(12, 'o'));
  EXPECT_EQ(e.flag, 0);
  EXPECT_EQ(e.category, 6);
  EXPECT_EQ(e.month, 12);
  EXPECT_EQ(e.day, 31);
  EXPECT_EQ(e.hour, 23);
  EXPECT_EQ(e.minute, 59);
  EXPECT_EQ(e.fileCount, 321);
  EXPECT_EQ(e.totalSizeGb, 9u);
  // Reuses the struct that still holds fifty T's: the shorter title must be ended properly or the
  // old letters would show behind it.
  ReadServerListEntry(page, 1, &e);
  EXPECT_STREQ(e.title, "작은");
  EXPECT_STREQ(e.ownerId, "own");
  EXPECT_EQ(e.flag, 1);
  EXPECT_EQ(e.category, -1);
}

TEST(CentralPacketReaders, NoticeTextEndsAtItsNulOrThePacketsEnd) {
  Notice n;
  // The text starts after the type and 12 bytes that are not looked at here. It stops at its NUL,
  // so the x and y still inside the packet are left out and the length is 7.
  std::vector<u8> withNul = Packet(PK_NOTICE, Cat(Cat(Cat(U16(NOTICE_SHOW), Filler(12, 0xAA)), Room("100% ok", 8)),
                                                  Bytes({'x', 'y'})));
  ASSERT_EQ(ReadNotice(withNul.data(), &n), 1);
  EXPECT_EQ(n.noticeType, NOTICE_SHOW);
  EXPECT_EQ(std::string(n.text, n.textLength), "100% ok");

  // Without a NUL the header length is the limit: 6 + 2 + 12 + 3 = 23 bytes, which leaves three
  // characters.
  std::vector<u8> noNul = Packet(PK_NOTICE, Cat(Cat(U16(2), Filler(12, 0)), Bytes({'a', 'b', 'c'})));
  noNul.push_back('!');  // stale byte past the packet
  ASSERT_EQ(ReadNotice(noNul.data(), &n), 1);
  EXPECT_EQ(n.noticeType, 2);
  EXPECT_EQ(std::string(n.text, n.textLength), "abc");

  // A notice that ends where its text would begin is valid and gives length 0; it is not refused
  // as short.
  std::vector<u8> empty = Packet(PK_NOTICE, Cat(U16(3), Filler(12, 0)));
  ASSERT_EQ(ReadNotice(empty.data(), &n), 1);
  EXPECT_EQ(n.textLength, 0u);
}
