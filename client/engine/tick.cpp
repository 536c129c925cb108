// The tick: fast and slow counting, the re-entry guard and the step dispatch.
#include "client/engine/tick.h"

#include <atomic>

#include "client/engine/app_state.h"
#include "client/engine/ui_calls.h"

volatile u32 tickReady = 0;
u32 tickCount = 0;
TickWork tickWork = {nullptr, nullptr, nullptr, nullptr};
u32 ticksRun = 0;
u32 arrivalPasses = 0;

static std::atomic<u32> inboundWakePending(0);

static u32 tickWorkDepth = 0;

static void EndTickWork() {
  if (--tickWorkDepth == 0) DrawListsHeldByTick();
}

void OnTimerTick() {
  if (tickReady == 0) return;
  tickReady = 0;
  ++tickWorkDepth;
  ++ticksRun;
  if (tickCount < 9) {
    ++tickCount;
    if (appState == APP_ONLINE && tickWork.onlineFastTick) tickWork.onlineFastTick();
  } else {
    tickCount = 0;
    u32 state = appState;
    if (state < APP_EXIT_REQUESTED && tickWork.keepAlive) tickWork.keepAlive();
    if (tickWork.step) tickWork.step(appState);
  }
  EndTickWork();
  tickReady = 1;
}

int InTickWork() { return tickWorkDepth != 0; }

u32 NextTickWait(u32& due, u32 now) {
  due += TICK_MS;
  i32 ahead = static_cast<i32>(due - now);
  if (ahead > static_cast<i32>(TICK_MS)) {  // the clock went back: one plain period
    due = now + TICK_MS;
    return TICK_MS;
  }
  if (ahead > 0) return static_cast<u32>(ahead);
  if (-ahead >= static_cast<i32>(TICK_CATCH_UP * TICK_MS)) due = now;
  return 0;
}

int TakeInboundWake() { return inboundWakePending.exchange(1) == 0; }
void ReleaseInboundWake() { inboundWakePending.store(0); }

void OnInboundPacketsPosted() {
  // Cleared first: a packet that arrives during the pass posts again.
  inboundWakePending.store(0);
  if (tickReady == 0 || appState != APP_ONLINE || !tickWork.inboundPass) return;
  tickReady = 0;
  ++tickWorkDepth;
  ++arrivalPasses;
  tickWork.inboundPass();
  EndTickWork();
  tickReady = 1;
}
