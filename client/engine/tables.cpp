// The record tables: taken from the pool in a fixed order, freed at shut-down.
#include "client/engine/tables.h"

#include <cstdlib>

#include "client/engine/arena.h"
#include "client/engine/message_box.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/server_list.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"

// Defines the engine's record tables and carves their arrays from one pool. AllocTables takes them
// one after another, resetting counts, pointers and states on the way; the first refusal skips the
// rest. The pool holds the arrays only: the folder strings and the packed share tables are heap
// blocks, which FreeTables must free while the folder array can still be read.
RecordTables records;
ShareIndex shareIndex;
ServerList serverList;
UserId* idHistory = nullptr;
UserId* friendList = nullptr;
ResultSlot resultSlots[RESULT_SLOT_COUNT];

template <typename T>
static bool Take(Arena& pool, T*& table, u32 count) {
  // The product is 32-bit: the file table needs 32768 * 144 = 4718592 bytes, well inside that
  // range. A refusal also leaves null in table, which FreeTables tests for the folders.
  table = static_cast<T*>(pool.Alloc(count * static_cast<u32>(sizeof(T))));
  return table != nullptr;
}

int AllocTables(Arena& pool) {
  bool ok = Take(pool, shareIndex.files, MAX_SHARE_FILES);
  if (ok) {
    shareIndex.fileCount = 0;
    ok = Take(pool, shareIndex.folders, MAX_SHARE_FOLDERS);
  }
  if (ok) {
    shareIndex.folderCount = 0;
    // FreeTables walks all MAX_SHARE_FOLDERS entries, not just folderCount of them, so unused ones
    // must hold null, which free accepts.
    for (u32 i = 0; i < MAX_SHARE_FOLDERS; ++i) shareIndex.folders[i].fullPath = shareIndex.folders[i].name = nullptr;
    shareIndex.packedFileTable = shareIndex.packedFolderTable = nullptr;
    shareIndex.packedFileTableSize = shareIndex.packedFolderTableSize = 0;
    for (ResultSlot& s : resultSlots) {
      s.records = nullptr;
      s.recordCapacity = s.recordCount = 0;
      s.folderRecords = nullptr;
      s.folderCapacity = s.folderRecordCount = 0;
      s.fileTableBuffer = s.folderTableBuffer = nullptr;
      s.fileTableSize = s.folderTableSize = 0;
    }
    ok = Take(pool, records.downloads, MAX_DOWNLOADS);
  }
  if (ok) {
    records.downloadCount = 0;
    for (u32 i = 0; i < MAX_DOWNLOADS; ++i) records.downloads[i].state = DS_FREE;
    for (u16& slot : records.downloadSlots) slot = 0;
    ok = Take(pool, records.uploads, MAX_UPLOADS);
  }
  if (ok) {
    records.uploadCount = 0;
    for (u32 i = 0; i < MAX_UPLOADS; ++i) records.uploads[i].state = US_FREE;
    ok = Take(pool, serverList.rows, MAX_SERVER_ROWS);
  }
  if (ok) {
    serverList.rowCount = 0;
    ok = Take(pool, idHistory, ID_HISTORY_SIZE);
  }
  if (ok) ok = Take(pool, friendList, MAX_FRIENDS);
  if (!ok) {
    ShowMessage("에러", "파일 메모리가 모자랍니다.");
    return 0;
  }
  return 1;
}

void FreeTables(int saveLists) {
  // A scan thread that did not end in time still owns the share index: its texts and
  // tables are left to go with the process.
  bool scanOwnsIndex = shareScanThreadLive != 0;
  if (!scanOwnsIndex) {
    std::free(shareIndex.packedFileTable);
    std::free(shareIndex.packedFolderTable);
    shareIndex.packedFileTable = shareIndex.packedFolderTable = nullptr;
    shareIndex.packedFileTableSize = shareIndex.packedFolderTableSize = 0;
  }
  if (!shareIndex.folders) return;
  for (u32 i = 0; i < MAX_SHARE_FOLDERS && !scanOwnsIndex; ++i) {
    std::free(shareIndex.folders[i].fullPath);
    std::free(shareIndex.folders[i].name);
    shareIndex.folders[i].fullPath = shareIndex.folders[i].name = nullptr;
  }
  for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i) FreeResultSlot(i);
  if (saveLists == 1) SaveUserLists();
}
