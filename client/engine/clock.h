// The engine's clock: milliseconds of the multimedia timer, compared as unsigned
// 32-bit differences. Tests set clockHook to drive time themselves.
#pragma once
#include "client/engine/types.h"

typedef u32 (*ClockHook)();
extern ClockHook clockHook;

// The current time in ms (clockHook when set, else the platform clock).
u32 NowMs();

// Platform side: timeGetTime on Windows (clock_win.cpp), a monotonic clock in the
// native test builds.
u32 PlatformClockMs();
