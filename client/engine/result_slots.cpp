// The result slots' record arrays: taking, appending, clearing and freeing.
#include "client/engine/result_slots.h"

#include <cstdlib>
#include <cstring>

// Owns the memory behind the result slots: it allocates the record array of a search or the tables
// and records of a browse, appends entries up to the fixed capacity, and frees everything
// together. Allocation is refused while a slot still holds records, so FreeResultSlot has to run
// before a slot is filled again. A null records pointer marks a slot that cannot take results.
static ResultSlot* SlotAt(u32 slot) { return slot < RESULT_SLOT_COUNT ? &resultSlots[slot] : nullptr; }

int AllocResultRecords(u32 slot, u32 n) {
  ResultSlot* s = SlotAt(slot);
  if (!s || s->records || n == 0) return 0;
  s->records = static_cast<ResultRecord*>(std::calloc(n, sizeof(ResultRecord)));
  if (!s->records) return 0;
  s->recordCapacity = n;
  s->recordCount = 0;
  return 1;
}

// When a later allocation fails, the earlier buffers stay with the slot. They are released by
// FreeResultSlot, and until then another call here is refused.
int AllocBrowseBuffers(u32 slot, u32 fileCount, u32 folderCount, u32 fileTableSize, u32 folderTableSize) {
  ResultSlot* s = SlotAt(slot);
  if (!s || s->records || s->folderRecords || s->fileTableBuffer || s->folderTableBuffer) return 0;
  if (fileCount == 0 || fileTableSize == 0 || folderTableSize == 0) return 0;
  s->fileTableBuffer = static_cast<u8*>(std::calloc(fileTableSize, 1));
  if (!s->fileTableBuffer) return 0;
  s->fileTableSize = fileTableSize;
  s->folderTableBuffer = static_cast<u8*>(std::calloc(folderTableSize, 1));
  if (!s->folderTableBuffer) return 0;
  s->folderTableSize = folderTableSize;
  // An empty folder table still counts as present.
  s->folderRecords = static_cast<FolderRecord*>(std::calloc(folderCount ? folderCount : 1, sizeof(FolderRecord)));
  if (!s->folderRecords) return 0;
  // Holds the real count even when it is 0 and one entry was allocated, so AddResultFolder then
  // refuses every folder.
  s->folderCapacity = folderCount;
  s->folderRecordCount = 0;
  // Allocated last, so for a browse HasResultRecords answers 1 only when all the other buffers are
  // in place.
  s->records = static_cast<ResultRecord*>(std::calloc(fileCount, sizeof(ResultRecord)));
  if (!s->records) return 0;
  s->recordCapacity = fileCount;
  s->recordCount = 0;
  return 1;
}

int AddResultRecord(u32 slot, const char* ownerId, const char* name, u64 fileSize, u32 folderOrPing, u16 itemIndex,
                    u32 ownerIp, u16 ownerPort, u8 mark, u8 ownerFlag) {
  ResultSlot* s = SlotAt(slot);
  if (!s || !s->records || s->recordCount >= s->recordCapacity) return -1;
  u32 index = s->recordCount;
  ResultRecord& r = s->records[index];
  std::memset(&r, 0, sizeof r);
  CopyText(r.ownerId, ownerId);
  CopyText(r.fileName, name);
  size_t length = std::strlen(r.fileName);
  // Searches backwards for the last dot, so "a.tar.gz" gives "gz". Without a dot, ext stays empty
  // from the memset. The decrement inside the test lets the unsigned index reach 0 and still end
  // the loop.
  for (size_t i = length; i-- > 0;) {
    if (r.fileName[i] == '.') {
      CopyText(r.ext, r.fileName + i + 1);
      break;
    }
  }
  r.fileSize = fileSize;
  r.folderOrPing = folderOrPing;
  r.itemIndex = itemIndex;
  r.ownerIp = ownerIp;
  r.ownerPort = ownerPort;
  r.mark = mark;
  r.ownerFlag = ownerFlag;
  r.iconIndex = NO_ICON;
  ++s->recordCount;
  return static_cast<int>(index);
}

int AddResultFolder(u32 slot, const char* name, u16 parent) {
  ResultSlot* s = SlotAt(slot);
  if (!s || !s->folderRecords || s->folderRecordCount >= s->folderCapacity) return 0;
  size_t length = std::strlen(name);
  // The slot owns this copy, so the caller's name may change or go away afterwards; FreeResultSlot
  // frees it.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return 0;
  std::memcpy(copy, name, length + 1);
  FolderRecord& f = s->folderRecords[s->folderRecordCount];
  f.fullPath = nullptr;
  f.name = copy;
  f.parent = parent;
  ++s->folderRecordCount;
  return 1;
}

void ClearResultMarks(u32 slot) {
  ResultSlot* s = SlotAt(slot);
  if (!s || !s->records) return;
  for (u32 i = 0; i < s->recordCount; ++i)
    if (s->records[i].mark != MARK_QUEUED) s->records[i].mark = MARK_NONE;
}

int HasResultRecords(u32 slot) {
  ResultSlot* s = SlotAt(slot);
  return s && s->records ? 1 : 0;
}

int FreeResultSlot(u32 slot) {
  ResultSlot* s = SlotAt(slot);
  if (!s) return 0;
  // Freeing null does nothing, so a slot that was only partly allocated, or already freed, can be
  // passed here.
  std::free(s->fileTableBuffer);
  s->fileTableBuffer = nullptr;
  s->fileTableSize = 0;
  std::free(s->folderTableBuffer);
  s->folderTableBuffer = nullptr;
  s->folderTableSize = 0;
  std::free(s->records);
  s->records = nullptr;
  s->recordCapacity = s->recordCount = 0;
  if (s->folderRecords) {
    // Runs over the whole capacity rather than the count: entries never filled still have the null
    // name that calloc gave them.
    for (u32 i = 0; i < s->folderCapacity; ++i) std::free(s->folderRecords[i].name);
    std::free(s->folderRecords);
  }
  s->folderRecords = nullptr;
  s->folderCapacity = s->folderRecordCount = 0;
  return 1;
}

int IsBrowseSlotFor(u32 slot, const char* id) {
  ResultSlot* s = SlotAt(slot);
  // FreeResultSlot leaves mode and ownerId as they were, so the tab number is tested first to keep
  // a leftover id from matching.
  if (!s || s->tabNumber == NONE_INDEX || s->mode != RS_BROWSE || !id) return 0;
  return std::strncmp(s->ownerId, id, USER_ID_SIZE) == 0 ? 1 : 0;
}
