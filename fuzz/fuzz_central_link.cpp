// The central link's receiving side as the socket fills it: descrambling, framing,
// the dispatcher and every handler, then the close. The input: a byte of starting
// state, then the bytes the central server sends (before scrambling).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "central/support/fake_central_io.h"
#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/central_messages.h"
#include "client/engine/engine_globals.h"
#include "client/engine/peer_network.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/server_list.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/interface_trace.h"

namespace {
SearchProbe probes[SEARCH_TARGETS];
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 1 << 20) return 0;
  FuzzInput in(data, size);
  u8 start = in.Byte();
  std::vector<u8> stream = in.Rest();

  StartEngine();
  {
    CentralLinkFixture link;
    SetDefaultSettings();
    settings.autoStartServer = start & 1;
    appState = (start & 2) ? APP_LOGIN_SEQUENCE : APP_ONLINE;
    loginTarget = LoginTarget{};
    loginTarget.serverAnswered = (start >> 2) & 1;
    partitionCount = (start >> 3) & 3;
    engineGlobals.loggedIn = 0;
    peerNetwork.notServing = (start >> 5) & 1;
    searchState = SearchState{};
    if (start & 0x40) {
      std::memset(probes, 0, sizeof probes);
      searchState.searching = 1;
      searchState.probes = probes;
    }
    // Browse tab 1 waits for the address of "peer".
    for (ResultSlot& r : resultSlots) r.tabNumber = NONE_INDEX;
    if (start & 0x80) {
      resultSlots[1].tabNumber = 1;
      resultSlots[1].mode = RS_BROWSE;
      CopyText(resultSlots[1].ownerId, "peer");
      resultSlots[1].browseState = BS_RECEIVING;
    }
    ClearCategoryList();
    interfaceTrace.clear();
    link.ServerSends(stream);

    // Reads and dispatches until the socket is empty and nothing more is taken.
    for (int round = 0; round < 4096; ++round) {
      size_t waiting = link.io.incoming.size();
      u32 filled = centralLink.filled;
      OnCentralSocketRead();
      if (std::getenv("PINDO_FUZZ_SHOW"))
        std::fprintf(stderr, "round %d: %zu waiting, %u buffered, next kind %u, state %u\n", round, link.io.incoming.size(),
                     centralLink.filled, centralLink.filled >= 6 ? centralLink.recvBuffer[4] | centralLink.recvBuffer[5] << 8 : 0,
                     appState);
      DispatchCentralPackets();
      if (centralLink.filled > centralLink.recvCapacity) __builtin_trap();
      if (link.io.incoming.empty() && centralLink.filled == filled && link.io.incoming.size() == waiting) break;
      if (appState == APP_EXIT_REQUESTED || appState == APP_LOGIN_DIALOG) appState = APP_ONLINE;
      if (round % 64 == 63) interfaceTrace.clear();
    }
    OnCentralSocketEvent(CENTRAL_EVENT_CLOSE);
    DispatchCentralPackets();
    searchState = SearchState{};
    interfaceTrace.clear();
  }
  FreeEngine();
  for (ResultSlot& r : resultSlots) r = ResultSlot{};
  return 0;
}
