// The own share index: shared files and folders, and the packed tables peers fetch.
#pragma once
#include "client/engine/types.h"

const u32 MAX_SHARE_FILES = 32768;
const u32 MAX_SHARE_FOLDERS = 8192;

#pragma pack(push, 1)
struct ShareFileRecord {
  char fileName[128];
  char ext[6];
  u16 folder;
  u64 fileSize;
};
#pragma pack(pop)
static_assert(sizeof(ShareFileRecord) == 144, "ShareFileRecord is 144 bytes");

struct FolderRecord {
  char* fullPath;
  char* name;
  u16 parent;
};

struct ShareIndex {
  ShareFileRecord* files;
  u32 fileCount;
  FolderRecord* folders;
  u32 folderCount;
  char roots[3][260];
  u8* packedFileTable;
  u32 packedFileTableSize;
  u8* packedFolderTable;
  u32 packedFolderTableSize;
  void* scanDialog;
  void* scanThread;
};
extern ShareIndex shareIndex;

// Starts the share-scan thread over the three share folders.
void StartShareScan(const char* folder1, const char* folder2, const char* folder3);
// The shared files' total size shifted right by 30, at least 1.
u32 GetShareTotalGigabytes();
