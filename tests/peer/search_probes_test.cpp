// The search probe table: how target pages fill it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/engine/search_probes.h"

namespace {

// Feeds pages of search targets to AddSearchPeers and checks which probe entries are taken and how
// the counters move. The call works on the global searchState, so each test first makes a
// ProbeTable, which points that global at its own entries and restores the old state at the end.
SearchTargetEntry Target(u8 last, u16 port) {
  SearchTargetEntry e;
  const u8 ip[4] = {10, 0, 0, last};
  std::memcpy(e.serverIp, ip, 4);
  e.serverPort = port;
  return e;
}

struct ProbeTable {
  std::vector<SearchProbe> probes = std::vector<SearchProbe>(SEARCH_TARGETS);
  // Members are initialised before the constructor body runs, so this copy is taken before the
  // global is cleared.
  SearchState saved = searchState;
  ProbeTable() {
    searchState = SearchState{};
    searchState.probes = probes.data();
    searchState.searching = 1;
  }
  ~ProbeTable() { searchState = saved; }
};

}  // namespace

TEST(SearchProbes, PagesFillTheLowestFreeEntriesInOrder) {
  ProbeTable t;
  t.probes[0].state = PROBE_ACTIVE;
  t.probes[2].state = PROBE_PENDING;
  SearchTargetEntry page[3] = {Target(1, 7824), Target(2, 7825), Target(3, 9000)};
  AddSearchPeers(page, 3);
  EXPECT_EQ(searchState.probesTotal, 3u);
  EXPECT_EQ(searchState.probesPending, 3u);
  // Entries 0 and 2 are in use, so the three targets land in 1, 3 and 4.
  const u32 where[] = {1, 3, 4};
  for (int k = 0; k < 3; ++k) {
    const SearchProbe& p = t.probes[where[k]];
    EXPECT_EQ(p.state, PROBE_PENDING) << k;
    EXPECT_EQ(p.port, page[k].serverPort);
    EXPECT_EQ(std::memcmp(&p.ip, page[k].serverIp, 4), 0) << "the address stays in network order";
  }
  EXPECT_EQ(t.probes[5].state, PROBE_FREE);
}

TEST(SearchProbes, PagesOutsideASearchAndBeyondAFullTableAreDropped) {
  ProbeTable t;
  SearchTargetEntry page[2] = {Target(1, 1), Target(2, 2)};
  searchState.searching = 0;
  AddSearchPeers(page, 2);
  EXPECT_EQ(searchState.probesTotal, 0u);
  EXPECT_EQ(t.probes[0].state, PROBE_FREE);

  searchState.searching = 1;
  // Stops one short of the end, which leaves the last entry as the only free one.
  for (u32 i = 0; i + 1 < SEARCH_TARGETS; ++i) t.probes[i].state = PROBE_ACTIVE;
  AddSearchPeers(page, 2);
  EXPECT_EQ(searchState.probesTotal, 1u) << "one free entry takes the first target, the rest is dropped";
  EXPECT_EQ(t.probes[SEARCH_TARGETS - 1].state, PROBE_PENDING);
  EXPECT_EQ(t.probes[SEARCH_TARGETS - 1].port, 1);
}
