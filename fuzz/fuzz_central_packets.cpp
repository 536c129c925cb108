// Every reader of the central server's packets, over one whole packet held in a heap
// block of exactly its length (so that a read past it is caught).
#include <cstring>
#include <vector>

#include "client/engine/central_packets.h"
#include "fuzz/fuzz_common.h"

namespace {
void MustEnd(const char* text, size_t room) {
  if (!std::memchr(text, 0, room)) __builtin_trap();
}
// A page read from a packet of `size` bytes: no more entries than were sent, all
// of them inside the packet.
void MustFit(const PacketPage& page, size_t head, size_t entry, size_t size) {
  if (page.count > page.sentCount || head + page.count * entry > size) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < PACKET_HEADER_SIZE || size > 65535) return 0;
  u8* packet = new u8[size];
  std::memcpy(packet, data, size);
  PutU16(packet + 2, static_cast<u16>(size));  // the head's length is what is held

  LoginAccepted accepted;
  if (ReadLoginAccepted(packet, &accepted)) MustEnd(accepted.ownId, sizeof accepted.ownId);
  char code;
  ReadLoginRejected(packet, &code);
  u16 port;
  ReadServerModeResult(packet, &port);
  PacketPage page;
  if (ReadSearchTargetsPage(packet, &page)) {
    MustFit(page, PK_SEARCH_TARGETS_HEAD_SIZE, 6, size);
    for (u16 i = 0; i < page.count; ++i) {
      SearchTarget t;
      ReadSearchTarget(page, i, &t);
    }
  }
  UploadCredited credited;
  if (ReadUploadCredited(packet, &credited)) MustEnd(credited.downloaderId, sizeof credited.downloaderId);
  if (ReadServerListPage(packet, &page)) {
    MustFit(page, PK_SERVER_LIST_HEAD_SIZE, 74, size);
    for (u16 i = 0; i < page.count; ++i) {
      ServerListEntryFields e;
      ReadServerListEntry(page, i, &e);
      MustEnd(e.title, sizeof e.title);
      MustEnd(e.ownerId, sizeof e.ownerId);
    }
  }
  PeerAddress address;
  if (ReadPeerAddress(packet, &address)) MustEnd(address.userId, 13);
  u64 balance;
  ReadBalance(packet, &balance);
  Redirect redirect;
  ReadRedirect(packet, &redirect);
  Notice notice;
  if (ReadNotice(packet, &notice)) {
    if (notice.text < reinterpret_cast<const char*>(packet) ||
        notice.text + notice.textLength > reinterpret_cast<const char*>(packet) + size)
      __builtin_trap();
    volatile char sink = 0;
    for (u32 i = 0; i < notice.textLength; ++i) sink = static_cast<char>(sink ^ notice.text[i]);
  }
  u32 token;
  ReadReachabilityProbe(packet, &token);
  delete[] packet;
  return 0;
}
