// The embedded web views, as the pages use them.
#pragma once
#include <windows.h>

// The portal view's window; null while the view does not exist.
HWND PortalViewWindow();
