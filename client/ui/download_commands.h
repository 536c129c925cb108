// Queueing downloads from the result tabs.
#pragma once
#include "client/engine/types.h"

// 1 once a command queued a file; every command clears it before it queues.
extern u32 downloadsQueued;

// Queues record `index` of result slot `slot` into the subfolder (none: null or "").
// 0 only when the download table is full; 1 whether the file was queued or refused.
int EnqueueDownload(u32 slot, u32 index, const char* subfolder);
// The folder's own files, then those of its sub-folders, all into the download folder.
int EnqueueFolderFlat(u32 slot, u32 folder);
// The folder's files into `relative` beneath the download folder, each sub-folder
// into relative\name; folders are created as needed.
int EnqueueFolderTree(u32 slot, u32 folder, const char* relative);
// After a command: when a file was queued, the download page and kind 21.
void FinishDownloadCommand();
