// Stand-ins for what the result slots, the downloads and the browses call in the
// interface until it is built, grouped by area.
#include <windows.h>

#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"

// Search and browse tabs: the tab buttons and the server-information balloon.
void RedrawResultTabButtons() {}
