// The downloading side of the peer protocol on outgoing connections, and the
// handler behind the outgoing dispatcher. Slots are outgoing slot numbers.
#pragma once
#include "client/engine/types.h"

void OnPeerConnected(u32 slot);
void OnPeerConnectedDownload(u32 slot);
void OnPeerFileData(u32 slot, const u8* packet, u32 room);
void OnPeerCloseAck(u32 slot);
void OnPeerRefusal(u32 slot, const u8* packet, u32 room);
// Acknowledges the full chunks counted on the slot in this pass, if it is still open.
void SendDataAck(u32 slot);
void StartNextWaitingDownload(const char* uploaderId);
// The user's command: every waiting file whose uploader has nothing connecting or
// transferring (its last file ended while no folder could be asked for) starts,
// the first of each uploader.
void StartStrandedDownloads();

// Closes an outgoing connection of the asking side; nothing it counted is
// acknowledged afterwards, even when the slot is opened again in the same pass.
void CloseAskingConnection(u32 slot);
// Sends a packet without payload (51, 52); 0 when it did not fit.
int SendEmptyPeerPacket(u32 slot, u16 kind);

// Renames a finished download: 0 or the platform's error code.
u32 RenameDownloadFile(const char* from, const char* to);
// Deletes a partial file: 0 or the platform's error code.
u32 DeleteDownloadFile(const char* path);
// 1 when a file (not a folder) of that path exists.
int DownloadFileExists(const char* path);
// 1 when the download folder exists.
int DownloadFolderExists(const char* path);
