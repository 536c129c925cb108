// Stand-in for the embedded web views: no portal view exists.
#include "client/ui/web_views.h"

HWND PortalViewWindow() { return nullptr; }
