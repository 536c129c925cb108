// Stand-in for the rows of the download and upload lists: no list exists yet.
#include "client/engine/ui_calls.h"

int SetDownloadRowIcon(u32, u32) { return -1; }
void RemoveDownloadRow(u32) {}
int SetUploadRowIcon(u32, u32) { return -1; }
void RemoveUploadRow(u32) {}
void RebuildDownloadList() {}
