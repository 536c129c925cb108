// Stand-ins for the context menus' actions on the selected rows and the folder
// downloads of a browse tab, not built yet.
#include "client/ui/ui_handlers.h"

void RemoveSelectedDownloads() {}
void StopSelectedDownloads() {}
void RemoveSelectedUploads() {}
void StopSelectedUploads() {}
void RemoveSelectedFriends() {}
void BrowseResultOwner() {}
void BrowseDownloadPeer() {}
void BrowseUploadPeer() {}
void AddResultOwnersAsFriends() {}
void AddDownloadPeersAsFriends() {}
void AddUploadPeersAsFriends() {}
void AddBrowsedServerAsFriend() {}
void AddSelectedServerAsFriend() {}
void DownloadSelectedToChosenFolder() {}
void DownloadTreeFolderWhole() {}
void DownloadTreeFolderFilesOnly() {}
void DownloadTreeFolderToChosenFolder() {}
void DownloadSelectedFoldersWhole() {}
void DownloadSelectedFoldersFilesOnly() {}
void DownloadSelectedFoldersToChosenFolder() {}
