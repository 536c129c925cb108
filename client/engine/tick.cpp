// The tick: fast and slow counting, the re-entry guard and the step dispatch.
#include "client/engine/tick.h"

#include "client/engine/app_state.h"

volatile u32 tickReady = 0;
u32 tickCount = 0;
TickWork tickWork = {nullptr, nullptr, nullptr};

void OnTimerTick() {
  if (tickReady == 0) return;
  tickReady = 0;
  if (tickCount < 9) {
    ++tickCount;
    if (appState == APP_ONLINE && tickWork.onlineFastTick) tickWork.onlineFastTick();
  } else {
    tickCount = 0;
    u32 state = appState;
    if (state < APP_EXIT_REQUESTED && tickWork.keepAlive) tickWork.keepAlive();
    if (tickWork.step) tickWork.step(appState);
  }
  tickReady = 1;
}
