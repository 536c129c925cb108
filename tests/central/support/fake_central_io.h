// A scripted socket and clock under the central link, for the link's tests.
#pragma once
#include <deque>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/types.h"

struct FakeCentralIo {
  // What each send call does, in turn: N > 0 takes up to N bytes, 0 blocks, -1 fails.
  // An empty script takes everything.
  std::deque<int> sendScript;
  std::vector<u8> sent;  // every byte the socket took, as it went on the wire
  int sendCalls = 0;
  // Bytes waiting in the socket, as the server sent them (scrambled).
  std::deque<u8> incoming;
  int recvCalls = 0;
  u32 clock = 1000;
  int ends = 0;  // connections the link ended (its reset)
};
extern FakeCentralIo* fakeIo;

// Installs the fake, fresh buffers from a pool of its own, a connected link.
class CentralLinkFixture {
 public:
  CentralLinkFixture();
  ~CentralLinkFixture();
  FakeCentralIo io;
  Arena pool;
  u8* canary;  // a piece right after the send queue; nothing may write it
  // The sent stream with the send scrambling taken off, as the server sees it
  // (one connection: the running value starts once, at the first byte).
  std::vector<u8> SentPlain() const;
  // Queues bytes as the server sends them: XORed with the receive constant.
  void ServerSends(const std::vector<u8>& plain);
};

std::vector<u8> Packet(u16 kind, const std::vector<u8>& payload);
std::vector<u8> Cat(std::vector<u8> a, const std::vector<u8>& b);
