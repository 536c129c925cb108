// The partial and final files of a download, and the status texts of its failures.
// Plain C++.
#pragma once
#include "client/engine/types.h"

struct DownloadRecord;

const size_t DOWNLOAD_PATH_ROOM = 260;

// folder (a backslash added unless it ends with one), the subfolder and a
// backslash when there is one, the prefix for the partial file, and the name.
// 1, or 0 when the path does not fit into `room` (out is then "").
int BuildDownloadPath(char* out, size_t room, const char* folder, const DownloadRecord& d, int partial);

// Status text of a refusal code of the uploader, and of a failed write.
void RefusalStatusText(u32 code, char* out, size_t room);
void WriteErrorStatusText(u32 code, char* out, size_t room);
