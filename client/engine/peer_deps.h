// Routines of neighbouring areas that the peer network calls: the downloading and
// browsing sides.
#pragma once
#include "client/engine/types.h"

// Downloading side: the next waiting download of an uploader.
void StartNextWaitingDownload(const char* uploaderId);

// Browsing side and result slots.
int IsBrowseSlotFor(u32 resultSlot, const char* ownerId);
int HasResultRecords(u32 resultSlot);
void MarkBrowseFailed(u32 resultSlot);
