// The own share index: shared files and folders, the scan that fills it, the packed
// tables peers fetch, and the lookups the personal server and the commands use.
// Plain C++; the folder listing, the thread and the dialog are reached through
// shareScanOps and ui_calls.h.
#pragma once
#include <vector>

#include "client/engine/types.h"

const u32 MAX_SHARE_FILES = 32768;
const u32 MAX_SHARE_FOLDERS = 8192;
const u32 SHARE_PATH_MAX = 259;
const u32 SHARE_NAME_MAX = 127;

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

// 1 from the start of a scan until its dialog has ended: the personal server leaves
// the requests that read the index waiting meanwhile. Written on the user-interface
// thread only.
extern volatile u32 shareScanRunning;
// 1 asks a running scan to end at once: it records nothing more and packs nothing.
// Cleared by every start.
extern volatile u32 shareScanStop;
// 1 while a scan thread is running (from its start until its last step has ended):
// the share index's records, texts and packed tables are its own meanwhile.
extern volatile u32 shareScanThreadLive;

// One entry of a folder listing.
struct ShareListEntry {
  const char* name;
  int isFolder;
  u64 size;
};
// Called for each entry in the listing's order; returns 0 to stop the listing.
typedef int (*ShareListVisit)(void* context, const ShareListEntry& entry);

// The platform under the scan (share_scan_win.cpp installs the Win32 one).
struct ShareScanOps {
  // Lists the folder `path` (pattern path\*.*); 0 when the listing cannot be started.
  int (*list)(const char* path, ShareListVisit visit, void* context);
  // Starts the scan thread running ShareScanThread; its handle, or null.
  void* (*startThread)();
  // Waits about `ms` milliseconds, less when the scan dialog opens meanwhile.
  void (*pause)(u32 ms);
};
extern ShareScanOps shareScanOps;
// The platform's operations (Win32 in share_scan_win.cpp; none in native test builds).
ShareScanOps DefaultShareScanOps();

// The sharing rules.
int IsShareableFile(const char* name, u64 size);
// A sub-folder entry `name` of `parentPath` is entered: not "." or "..", and its
// full path is neither the Windows nor the system folder (exact bytes).
int IsEnteredFolder(const char* parentPath, const char* name);
// The extension: at most 5 characters after the last '.', upper-cased; "" without one.
void ShareExtension(char (&ext)[6], const char* name);
// The name peers see for a share root: the text after the last backslash found from
// the last character back to the second, or the whole path.
void ShareRootName(char* out, size_t room, const char* root);
// ASCII letters upper-cased in place, as the C runtime's _strupr does in its C locale.
void UpperCaseAscii(char* text);

// The scan.
void* StartShareScan(const char* root1, const char* root2, const char* root3);
unsigned long ShareScanThread(void* unused);
// The body of the scan thread (everything after the wait for the dialog).
void RunShareScan();
int ScanShareFolder(const char* path, u32 parentIndex);
int PackShareTables();
int HasShareableFiles(const char* root1, const char* root2, const char* root3);
int FolderHasShareableFile(const char* path);

// The tables as peers receive them (unpacked), from the index's records in use.
void WriteShareFileTable(std::vector<u8>& out);
void WriteShareFolderTable(std::vector<u8>& out);
// Packs a table as the only entry of a ZIP archive named by `entryName`, into a
// fresh heap block; 1 on success, 0 after the failure was shown.
int PackShareTable(const std::vector<u8>& table, const char* entryName, u8** image, u32* imageSize);

// Lookups (user-interface thread, never while a scan runs).
const char* GetShareItemFolderPath(u32 item);
u32 GetShareTotalGigabytes();
int FindNextShareMatch(const char* query, const char* filter, int start);
int IsFileShared(const char* name, u64 size);

// Win32 side (share_scan_win.cpp). The scan dialog of a scan started inside a tick
// is opened from a posted message, outside the tick, so the tick keeps serving the
// connections; `afterScan` runs on the user-interface thread once it has ended (also
// when the scan was already running and this call opened no dialog of its own).
void ShowShareScanDialogLater(void (*afterScan)());
// Runs the modal scan dialog now (a user command) and ends the hold of the scan;
// returns at once when a scan dialog is already open.
void RunShareScanDialog();
// The exit's step before anything is freed: a running scan is asked to stop and its
// thread waited for, at most `ms`. 1 when no scan thread runs any more.
int StopShareScan(u32 ms);
