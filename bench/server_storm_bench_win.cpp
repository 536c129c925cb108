// The personal server under a storm of connections, for bench/server_storm_bench.py:
// the peer network and the personal server's dispatcher, serving, with the ticks
// paced as the tick thread paces them. Prints "port N" once it listens and serves
// until its standard input ends.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

#include "client/engine/arena.h"
#include "client/engine/clock.h"
#include "client/engine/peer_network.h"
#include "client/engine/session.h"
#include "client/engine/tables.h"
#include "client/engine/tick.h"
#include "tests/support/message_capture.h"

static volatile LONG inputEnded = 0;

static DWORD WINAPI WatchInput(void*) {
  char buffer[64];
  while (std::fgets(buffer, sizeof buffer, stdin)) {
  }
  InterlockedExchange(&inputEnded, 1);
  return 0;
}

int main() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  MessageCapture boxes;
  static Arena arena;
  if (!arena.Reserve(ARENA_SIZE) || !AllocSessionRecord(arena) || !StartPeerNetwork(arena) || !AllocTables(arena))
    return 1;
  CopyText(session->ownId, "storm");
  peerNetwork.notServing = 0;
  std::printf("port %u\n", peerNetwork.listenPort);
  std::fflush(stdout);
  CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr);
  timeBeginPeriod(1);
  u32 due = NowMs();
  u32 passes = 0;
  while (!inputEnded) {
    DispatchInboundPackets();
    ++passes;
    u32 wait = NextTickWait(due, NowMs());
    if (wait) Sleep(wait);
  }
  std::printf("passes %u\n", passes);
  std::fflush(stdout);
  StopPeerNetwork();
  arena.Release();
  WSACleanup();
  return 0;
}
