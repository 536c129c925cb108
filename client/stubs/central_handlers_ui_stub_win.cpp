// Stand-ins for the interface that the central messages show things in, not built
// yet, grouped by area; each group goes when its area lands.
#include "client/engine/ui_calls.h"

// Rows of the server, category and friend lists, and the id combobox.
void SortServerListByOpenTime() {}

