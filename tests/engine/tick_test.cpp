// The tick: nine fast ticks and one slow, the states that get the keep-alive,
// and the re-entry guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/tick.h"

namespace {
std::vector<char> trace;  // 'f' fast work, 'k' keep-alive, a digit the stepped state
int nestedTicks = 0;

void Fast() { trace.push_back('f'); }
void KeepAlive() { trace.push_back('k'); }
void Step(u32 state) {
  trace.push_back(static_cast<char>('0' + state));
  for (int i = 0; i < nestedTicks; ++i) OnTimerTick();  // as a modal box opened by a step would
}

class TickTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = tickWork;
    tickWork = {Fast, KeepAlive, Step, nullptr};
    trace.clear();
    nestedTicks = 0;
    tickCount = 0;
    tickReady = 1;
  }
  void TearDown() override {
    tickWork = saved_;
    tickReady = 0;
    appState = APP_LOGIN_DIALOG;
  }
  std::string Run(u32 state, int ticks) {
    appState = state;
    for (int i = 0; i < ticks; ++i) OnTimerTick();
    return std::string(trace.begin(), trace.end());
  }
  TickWork saved_;
};
}  // namespace

TEST_F(TickTest, OnlineRunsFastWorkNineTimesThenOneSlowStep) {
  EXPECT_EQ(Run(APP_ONLINE, 20), "fffffffffk3fffffffffk3");
  EXPECT_EQ(tickCount, 0u);
}

TEST_F(TickTest, KeepAliveOnlyBelowExitRequested) {
  struct Case {
    u32 state;
    const char* slow;
  } cases[] = {
      {APP_LOGIN_DIALOG, "k0"}, {APP_CONNECT, "k1"},      {APP_LOGIN_SEQUENCE, "k2"},
      {APP_EXIT_REQUESTED, "4"}, {APP_EXITING, "5"},      {APP_VERSION_CHECK, "6"},
  };
  for (const Case& c : cases) {
    trace.clear();
    tickCount = 0;
    EXPECT_EQ(Run(c.state, 10), c.slow) << c.state;
  }
}

TEST_F(TickTest, HeldTickDoesNothingAndIsNotCounted) {
  tickReady = 0;
  EXPECT_EQ(Run(APP_ONLINE, 25), "");
  EXPECT_EQ(tickCount, 0u);
}

TEST_F(TickTest, TicksInsideAStepAreIgnoredAndTheCountGoesOn) {
  nestedTicks = 5;
  appState = APP_CONNECT;
  for (int i = 0; i < 10; ++i) OnTimerTick();
  EXPECT_EQ(std::string(trace.begin(), trace.end()), "k1");
  EXPECT_EQ(tickCount, 0u);
  EXPECT_EQ(tickReady, 1u);
  // The next counted tick is the first fast tick of the new round.
  OnTimerTick();
  EXPECT_EQ(tickCount, 1u);
}

// The tick thread's schedule: each tick is due one period after the last was due,
// whatever the work took; a late tick goes at once, and a stall of a period or more
// starts the schedule again instead of sending the missed ticks in a burst.
TEST(TickSchedule, EachTickIsDueOnePeriodAfterTheLast) {
  struct Case {
    const char* what;
    u32 due, now;
    u32 wait, nextDue;
  } cases[] = {
      {"on time", 1000, 1000, 10, 1010},
      {"the work took 4 ms", 1000, 1004, 6, 1010},
      {"the wait overslept by 1 ms", 1000, 1001, 9, 1010},
      {"late by less than a period", 1000, 1015, 0, 1010},
      {"late by a period: a slow tick's next one is made up", 1000, 1020, 0, 1010},
      {"late by just under the periods made up", 1000, 1039, 0, 1010},
      {"late by the periods made up", 1000, 1040, 0, 1040},
      {"a stall of a second", 1000, 2000, 0, 2000},
      {"across the clock's wrap", 0xFFFFFFF8u, 0xFFFFFFFAu, 8, 2},
      {"the clock went back", 1000, 900, 10, 910},
  };
  for (const Case& c : cases) {
    u32 due = c.due;
    EXPECT_EQ(NextTickWait(due, c.now), c.wait) << c.what;
    EXPECT_EQ(due, c.nextDue) << c.what;
  }
}

// A tick whose work takes two periods now and then (a page of search hits drawn)
// costs the schedule nothing: a second's ticks are a hundred, so the slow ticks
// that pace the search keep their pace.
TEST(TickSchedule, AnOddLongTickLosesNoTick) {
  // Ticks sent in a second when every tenth tick's work takes `longWork` ms.
  auto ticksInASecond = [](u32 longWork) {
    u32 now = 5000, due = now;
    int sent = 0;
    for (int i = 0;; ++i) {
      now += NextTickWait(due, now);
      if (now >= 6000) return sent;
      ++sent;
      now += i % 10 == 3 ? longWork : 2;
    }
  };
  EXPECT_EQ(ticksInASecond(20), ticksInASecond(2));
  EXPECT_EQ(ticksInASecond(2), 99);
}

TEST(TickSchedule, AStallYieldsOneTickNotABurst) {
  // The thread: wait, then tick; each tick's work takes 3 ms.
  u32 now = 5000, due = now;
  std::vector<u32> sent;
  for (int i = 0; i < 8; ++i) {
    now += NextTickWait(due, now);
    sent.push_back(now);
    now += i == 2 ? 95 : 3;  // the third tick's work stalls for 95 ms
  }
  EXPECT_EQ(sent, (std::vector<u32>{5010, 5020, 5030, 5125, 5135, 5145, 5155, 5165}));
}

namespace {
int passes = 0;
void Pass() {
  ++passes;
  OnInboundPacketsPosted();  // a post handled inside the pass (a modal loop) does nothing
}
}  // namespace

// An acknowledgement posted between ticks runs the upload service pass at once,
// online only and never inside a running or held tick; each post is one pass.
TEST_F(TickTest, APostedArrivalRunsTheInboundPassAsATickWould) {
  tickWork.inboundPass = Pass;
  struct Case {
    u32 state, ready;
    int passes;
  } cases[] = {
      {APP_ONLINE, 1, 1}, {APP_ONLINE, 0, 0}, {APP_LOGIN_SEQUENCE, 1, 0}, {APP_EXITING, 1, 0},
  };
  for (const Case& c : cases) {
    passes = 0;
    appState = c.state;
    tickReady = c.ready;
    ASSERT_EQ(TakeInboundWake(), 1);
    EXPECT_EQ(TakeInboundWake(), 0) << "one post at a time";
    OnInboundPacketsPosted();
    EXPECT_EQ(passes, c.passes) << c.state;
    EXPECT_EQ(tickReady, c.ready);
    EXPECT_EQ(TakeInboundWake(), 1) << "the pass clears the mark first";
    ReleaseInboundWake();
  }
  EXPECT_EQ(tickCount, 0u) << "a posted pass is not a tick";
  trace.clear();
  EXPECT_EQ(Run(APP_ONLINE, 10), "fffffffffk3");
}
