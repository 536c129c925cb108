// Figures of a search across 100 personal servers on loopback (servers of the peer
// double, each answering with 3 hits): the time from the start of the search to its
// last hit, against the ceiling of one new probe per slow tick (100 ms), with the
// engine's ticks paced as the tick thread paces them. Run by bench/search_bench.py.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/arena.h"
#include "client/engine/peer_network.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_browse.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/tables.h"
#include "client/engine/tick.h"
#include "tests/support/message_capture.h"

static SOCKET control = INVALID_SOCKET;

static std::string Ask(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  line[n] = '\n';
  send(control, line, n + 1, 0);
  std::string reply;
  char c;
  while (recv(control, &c, 1, 0) == 1 && c != '\n') reply += c;
  return reply;
}

int main() {
  const u32 servers = 100, hitsEach = 3;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const char* port = std::getenv("PEER_DOUBLE_CONTROL");
  if (!port) {
    std::fprintf(stderr, "run through bench/search_bench.py\n");
    return 1;
  }
  control = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  to.sin_port = htons(static_cast<u16>(std::atoi(port)));
  if (connect(control, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;

  std::vector<SearchTargetEntry> targets(servers);
  u32 loopback = inet_addr("127.0.0.1");
  for (u32 i = 0; i < servers; ++i) {
    std::string name = "server" + std::to_string(i);
    std::string reply = Ask("serve %s 0", name.c_str());
    size_t at = reply.find("port=");
    if (at == std::string::npos) return 1;
    Ask("rule %s 48 160 hits=%u ownerId=owner%u", name.c_str(), hitsEach, i);
    std::memcpy(targets[i].serverIp, &loopback, sizeof loopback);
    targets[i].serverPort = static_cast<u16>(std::atoi(reply.c_str() + at + 5));
  }

  MessageCapture boxes;
  Arena arena;
  if (!arena.Reserve(ARENA_SIZE) || !AllocSessionRecord(arena) || !StartPeerNetwork(arena) || !AllocTables(arena))
    return 1;
  session->balance = 1000;
  resultSlots[0].tabNumber = 0;
  resultSlots[0].mode = RS_SEARCH;
  AllocResultRecords(0, SEARCH_RESULTS);
  searchSlot = 0;
  CopyText(searchWord, "hit");

  timeBeginPeriod(1);
  DWORD start = timeGetTime();
  ResetSearch();
  AddSearchPeers(targets.data(), servers);
  searchState.allPagesReceived = 1;
  DWORD lastHit = start, lastCount = 0;
  u32 tick = 0;
  u32 due = start;
  while (searchState.searching && timeGetTime() - start < 60000) {
    u32 wait = NextTickWait(due, timeGetTime());  // the tick thread's steady period
    if (wait) Sleep(wait);
    ++tick;
    // Nine ticks of ten serve the connections; the tenth runs the online step.
    if (tick % 10) {
      DispatchOutboundPackets();
    } else {
      DispatchOutboundPackets();
      SearchProbeScheduler();
    }
    if (resultSlots[0].recordCount != lastCount) {
      lastCount = resultSlots[0].recordCount;
      lastHit = timeGetTime();
    }
  }
  timeEndPeriod(1);
  double seconds = (lastHit - start) / 1000.0;
  double ceiling = servers * 0.1;  // one new probe per 100 ms slow tick
  std::printf("search: %u hits of %u from %u servers, last hit after %.2f s\n", static_cast<u32>(lastCount),
              servers * hitsEach, servers, seconds);
  std::printf("ceiling of one new probe per slow tick: %.2f s for %u servers (%.2f of it)\n", ceiling, servers,
              seconds / ceiling);
  StopPeerNetwork();
  arena.Release();
  WSACleanup();
  return lastCount == servers * hitsEach ? 0 : 1;
}
