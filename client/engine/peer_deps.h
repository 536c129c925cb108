// Routines of neighbouring areas that the peer network calls: the transfer records,
// the credit accounting, the downloading and browsing sides. Until those areas
// land, client/stubs/peer_deps_stub.cpp stands in for them.
#pragma once
#include "client/engine/types.h"

// Transfer records.
int SetDownloadState(u32 index, u16 state);
int SetUploadState(u32 index, u16 state);

// Credit accounting and the status line.
void ChargeInterruptedDownload(u32 index);
void UpdateStatusLine(const char* tip);

// Downloading side: the next waiting download of an uploader.
void StartNextWaitingDownload(const char* uploaderId);

// Browsing side and result slots.
int IsBrowseSlotFor(u32 resultSlot, const char* ownerId);
int HasResultRecords(u32 resultSlot);
void MarkBrowseFailed(u32 resultSlot);
