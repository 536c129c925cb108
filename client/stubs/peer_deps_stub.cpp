// Stand-ins for what the peer network calls in areas not built yet. Grouped by area;
// each group goes when its area lands.
#include "client/engine/ui_calls.h"

// The search controls.
void ResetSearchButton() {}
