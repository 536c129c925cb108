// The engine's clock, with a hook for tests.
#include "client/engine/clock.h"

ClockHook clockHook = nullptr;

u32 NowMs() { return clockHook ? clockHook() : PlatformClockMs(); }
