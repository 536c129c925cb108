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
  // The upload service pass run when an acknowledgement arrives between ticks.
  void (*inboundPass)();
};
extern TickWork tickWork;

// Ticks that ran (the guard let them in), and the passes run on arrival; the
// benchmarks read them.
extern u32 ticksRun;
extern u32 arrivalPasses;

void OnTimerTick();
// 1 while a tick's work or an arrival pass runs; at its end the lists whose drawing
// it held are drawn (DrawListsHeldByTick).
int InTickWork();

// The tick thread's schedule. `due` is when the tick just sent was due; it moves
// to the next one, 10 ms later, and the result is how long to wait for it. A tick
// that is already late goes at once, and so do the few a slow tick made late
// (TICK_CATCH_UP periods), so that an odd long tick costs the slow ticks nothing;
// when more was missed, the schedule starts again from now, so a stall is not made
// up in a burst.
const u32 TICK_CATCH_UP = 3;
u32 NextTickWait(u32& due, u32 now);

// WM_USER + 2, posted to the main window by the inbound receive thread when an
// uploading connection holds a whole packet.
const u32 WM_INBOUND_PACKETS = 0x0400 + 2;
// Receive thread: 1 when it should post WM_INBOUND_PACKETS, 0 while one is pending.
int TakeInboundWake();
// The post failed: the next whole packet may post again.
void ReleaseInboundWake();
// Interface thread, on WM_INBOUND_PACKETS: the upload service pass at once, as a
// tick runs it (online only, and not inside a running or held tick).
void OnInboundPacketsPosted();

// Runs the step that belongs to a state (nothing for APP_EXITING and unknown values).
void RunAppStateStep(u32 state);
