// Rows of the download and upload lists. Each row carries its record's index as item
// data and is always found by it; the engine's row operations are in ui_calls.h.
#pragma once
#include <windows.h>

#include "client/engine/types.h"

// The row showing record `index` in `list`, or -1.
int FindTransferRow(HWND list, u32 index);
// Where a new download row of this uploader goes: right after the first run of rows
// whose id column equals it, else at the end.
int GroupedDownloadRowPosition(const char* uploaderId);
