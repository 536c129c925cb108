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
    tickWork = {Fast, KeepAlive, Step};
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
