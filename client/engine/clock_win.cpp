// The platform clock: the multimedia timer.
#include <windows.h>
#include <mmsystem.h>

#include "client/engine/clock.h"

u32 PlatformClockMs() { return timeGetTime(); }
