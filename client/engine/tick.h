// The 10 ms tick: nine fast ticks serve the peer connections, every tenth runs
// the central keep-alive and one step of the state machine.
#pragma once
#include "client/engine/types.h"

const u32 TICK_MS = 10;

extern volatile u32 tickReady;
extern u32 tickCount;

// What a tick runs. StartApplication installs the engine's own work; tests install
// recorders.
struct TickWork {
  void (*onlineFastTick)();
  void (*keepAlive)();
  void (*step)(u32 state);
};
extern TickWork tickWork;

void OnTimerTick();
// Runs the step that belongs to a state (nothing for APP_EXITING and unknown values).
void RunAppStateStep(u32 state);
