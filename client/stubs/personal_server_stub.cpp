// Stand-ins for what the personal server calls in areas not built yet, grouped by
// area; each group goes when its area lands.
#include "client/engine/ui_calls.h"

// Upload list rows: no list exists yet.
void AddUploadRow(u32, const char*, const char*, const char*) {}
void UpdateUploadRowProgress(u32, i64) {}
void SetUploadRowDone(u32) {}
