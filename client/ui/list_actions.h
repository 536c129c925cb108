// Actions on the selected rows of the lists, from their menus and double clicks.
#pragma once

void RemoveSelectedDownloads();
void StopSelectedDownloads();
void ResendSelectedDownloads();
void RemoveSelectedUploads();
void StopSelectedUploads();
void RemoveSelectedFriends();
void BrowseResultOwner();
void BrowseDownloadPeer();
void BrowseUploadPeer();
void BrowseSelectedServer();
void BrowseSelectedFriend();
void AddResultOwnersAsFriends();
void AddDownloadPeersAsFriends();
void AddUploadPeersAsFriends();
void AddBrowsedServerAsFriend();
void AddSelectedServerAsFriend();
