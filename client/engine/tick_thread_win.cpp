// The tick thread and the wiring of the tick's work.
#include <windows.h>
#include <process.h>

#include "client/engine/app_state.h"
#include "client/engine/central_link.h"
#include "client/engine/clock.h"
#include "client/engine/peer_network.h"
#include "client/engine/tick.h"
#include "client/engine/tick_thread.h"
#include "client/engine/ui_calls.h"

static HANDLE tickThread = nullptr;

static unsigned __stdcall TickThread(void*) {
  // Ticks keep a steady period: the next is due 10 ms after the last was due, not
  // 10 ms after the interface thread finished it.
  u32 due = NowMs();
  for (;;) {
    // The handle is stored before the thread is resumed, and is never signalled
    // while the thread runs: the wait is a pause until the next tick is due.
    u32 wait = NextTickWait(due, NowMs());
    if (wait) WaitForSingleObject(tickThread, wait);
    HWND window = static_cast<HWND>(MainWindowHandle());
    if (window && IsWindow(window)) SendMessageA(window, WM_TIMER, 0, 0);
  }
  return 0;
}

void InstallTickWork() {
  tickWork.onlineFastTick = RunOnlineFastTick;
  tickWork.keepAlive = PumpCentralKeepAlive;
  tickWork.step = RunAppStateStep;
  tickWork.inboundPass = DispatchInboundPackets;
}

int StartTickThread() {
  unsigned id = 0;
  tickThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TickThread, nullptr, CREATE_SUSPENDED, &id));
  if (!tickThread) return 0;
  ResumeThread(tickThread);
  return 1;
}
