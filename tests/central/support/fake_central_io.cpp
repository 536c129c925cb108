// The scripted socket and clock under the central link.
#include "central/support/fake_central_io.h"

#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_wire_values.h"

// Puts a scripted object in place of the link's socket and clock, so link tests need no network.
// The fixture points this at its own io and installs the four functions, which reach their state
// through it alone. They work only while a fixture lives, and one fixture at a time.
FakeCentralIo* fakeIo = nullptr;

static int FakeSend(const u8* data, int length) {
  FakeCentralIo& io = *fakeIo;
  ++io.sendCalls;
  int take = length;
  // Each send uses up one step: negative drops the link, 0 takes nothing, and a positive step caps
  // the bytes taken, so 4 against a 10-byte send returns 4. With no steps left everything is
  // taken.
  if (!io.sendScript.empty()) {
    int step = io.sendScript.front();
    io.sendScript.pop_front();
    if (step < 0) {
      centralLink.connected = 0;
      centralLink.closed = 1;
      return -1;
    }
    if (step == 0) return 0;
    if (step < take) take = step;
  }
  io.sent.insert(io.sent.end(), data, data + take);
  return take;
}

static int FakeRecv(u8* buffer, u32 room) {
  FakeCentralIo& io = *fakeIo;
  ++io.recvCalls;
  u32 n = 0;
  while (n < room && !io.incoming.empty()) {
    buffer[n++] = io.incoming.front();
    io.incoming.pop_front();
  }
  // Written after the data, so the buffer needs room + 1 bytes.
  buffer[n] = 0;
  return static_cast<int>(n);
}

static u32 FakeNow() { return fakeIo->clock; }

// The socket under the link is gone: what waits in it is never read.
static void FakeEnd() {
  ++fakeIo->ends;
  fakeIo->incoming.clear();
}

CentralLinkFixture::CentralLinkFixture() {
  fakeIo = &io;
  std::memset(&centralLink, 0, sizeof centralLink);
  centralLinkIo = {FakeSend, FakeRecv, FakeNow, FakeEnd};
  // The 64 spare bytes leave space for the 16-byte canary taken after both buffers.
  pool.Reserve(CENTRAL_BUFFER_SIZE * 2 + 64);
  AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, pool);
  AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, pool);
  canary = static_cast<u8*>(pool.Alloc(16));
  std::memset(canary, 0x5A, 16);
  ResetCentralSendClock();
  InitCentralPacketTemplates();
  centralLink.connected = 1;
}

CentralLinkFixture::~CentralLinkFixture() {
  centralLinkIo = {nullptr, nullptr, nullptr, nullptr};
  std::memset(&centralLink, 0, sizeof centralLink);
  pool.Release();
  fakeIo = nullptr;
}

std::vector<u8> CentralLinkFixture::SentPlain() const {
  // The counter restarts on every call, so io.sent must still hold the stream from its first byte.
  std::vector<u8> plain = io.sent;
  u16 value = CENTRAL_SCRAMBLE_START;
  for (u8& b : plain) b ^= static_cast<u8>(value++);
  return plain;
}

void CentralLinkFixture::ServerSends(const std::vector<u8>& plain) {
  for (u8 b : plain) io.incoming.push_back(static_cast<u8>(b ^ CENTRAL_RECV_XOR));
}

std::vector<u8> Packet(u16 kind, const std::vector<u8>& payload) {
  u16 length = static_cast<u16>(6 + payload.size());
  std::vector<u8> p = {0x1F, 0x2F, static_cast<u8>(length), static_cast<u8>(length >> 8), static_cast<u8>(kind),
                       static_cast<u8>(kind >> 8)};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

std::vector<u8> Cat(std::vector<u8> a, const std::vector<u8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
