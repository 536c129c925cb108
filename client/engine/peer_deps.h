// Routines of neighbouring areas that the peer network calls: the downloading and
// browsing sides.
#pragma once
#include "client/engine/types.h"

// Downloading side: the next waiting download of an uploader.
void StartNextWaitingDownload(const char* uploaderId);
// A download connection is closing, its file already closed: the partial file its
// request made goes when nothing was written to it. `ownsRecord`: the connection
// still carried record `index`.
void EndDownloadConnection(u32 slot, u32 index, int ownsRecord);

// Browsing side and result slots.
int IsBrowseSlotFor(u32 resultSlot, const char* ownerId);
int HasResultRecords(u32 resultSlot);
void MarkBrowseFailed(u32 resultSlot);
