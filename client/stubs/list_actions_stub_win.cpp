// Stand-ins for the folder downloads of a browse tab that are not built yet.
#include "client/ui/ui_handlers.h"

void DownloadTreeFolderWhole() {}
void DownloadTreeFolderFilesOnly() {}
void DownloadTreeFolderToChosenFolder() {}
