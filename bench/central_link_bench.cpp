// Figures of the central link's byte layer: scrambling and sending through the queue,
// and taking a full receive buffer of small packets apart (each consume moves the rest).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_wire_values.h"

static u64 sentBytes = 0;
static int TakeAll(const u8*, int length) {
  sentBytes += static_cast<u32>(length);
  return length;
}
// The server's stream, already scrambled, handed out as a socket would: as much as fits.
static std::vector<u8> stream;
static size_t streamAt = 0;
static int FromStream(u8* buffer, u32 room) {
  size_t n = std::min(static_cast<size_t>(room), stream.size() - streamAt);
  std::memcpy(buffer, stream.data() + streamAt, n);
  streamAt += n;
  return static_cast<int>(n);
}
static u32 Zero() { return 0; }

typedef std::chrono::steady_clock Clock;
static double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int main() {
  Arena pool;
  pool.Reserve(CENTRAL_BUFFER_SIZE * 2 + 16);
  AllocCentralRecvBuffer(CENTRAL_BUFFER_SIZE, pool);
  AllocCentralSendBuffer(CENTRAL_BUFFER_SIZE, pool);
  InitCentralPacketTemplates();
  centralLinkIo = {TakeAll, FromStream, Zero, nullptr};
  centralLink.connected = 1;

  std::printf("(native build with the sanitizers: compare figures with each other, not with a release)\n");
  const int sends = 200000;
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < sends; ++i) {
    u8* p = AppendCentralPacket(PK_DOWNLOAD_CHARGE_SIZE);
    FillDownloadCharge(p, "uploader", 1, static_cast<u32>(i));
    FlushCentralSend();
  }
  Clock::time_point t1 = Clock::now();
  std::printf("send: %d packets of %u bytes in %.1f ms (%.1f MB/s)\n", sends, PK_DOWNLOAD_CHARGE_SIZE, Ms(t0, t1),
              sentBytes / 1e3 / Ms(t0, t1));

  for (u32 size : {14u, 180u, 3712u}) {
    ResetCentralLink();
    u32 total = 2 * CENTRAL_BUFFER_SIZE / size;  // twice what fits: the full buffer is read again
    stream.assign(static_cast<size_t>(total) * size, 0);
    for (u32 i = 0; i < total; ++i) WritePacketHeader(stream.data() + static_cast<size_t>(i) * size, static_cast<u16>(size), PK_BALANCE);
    for (u8& b : stream) b ^= CENTRAL_RECV_XOR;
    streamAt = 0;
    u32 taken = 0;
    Clock::time_point a = Clock::now();
    OnCentralSocketRead();
    while (const u8* p = PeekCentralPacket()) {
      if (PacketKind(p) == PK_CLOSED) break;
      ConsumeCentralPacket();
      ++taken;
    }
    Clock::time_point b = Clock::now();
    std::printf("receive: %u of %u packets of %u bytes through a full buffer in %.2f ms (%.2f us a packet)\n", taken,
                total, size, Ms(a, b), 1000.0 * Ms(a, b) / (total ? total : 1));
  }
  pool.Release();
  return 0;
}
