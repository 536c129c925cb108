// The browse tab's folder tree and file list.
#include "client/engine/browse_views.h"

#include <cstring>

#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/result_slots.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"

std::vector<FolderTreeStep> PlanFolderTree(u32 slot, u16 parentIndex) {
  std::vector<FolderTreeStep> steps;
  if (slot >= RESULT_SLOT_COUNT) return steps;
  const ResultSlot& s = resultSlots[slot];
  if (!s.folderRecords) return steps;
  // A record is shown when its parent is the starting folder or a shown record
  // before it; parents always precede their children in a received table.
  std::vector<u8> shown(s.folderRecordCount, 0);
  for (u32 i = 0; i < s.folderRecordCount; ++i) {
    u16 parent = s.folderRecords[i].parent;
    // The test parent < i keeps the read inside the table and rejects a record that names itself
    // or a later one. With parentIndex 0xFFFF and parents 0xFFFF, 0, 5, 1, records 0, 1 and 3 are
    // taken and record 2 is dropped.
    bool take = parent == parentIndex || (parent < i && shown[parent]);
    if (!take) continue;
    shown[i] = 1;
    steps.push_back(FolderTreeStep{static_cast<u16>(i), parent});
  }
  return steps;
}

// More than a plan: it also rewrites the slot's folderRowCount and the marks of the files it
// lists. Files outside the selected folder keep their marks.
std::vector<BrowseRow> PlanBrowseFileList(u32 slot, u16 selected) {
  std::vector<BrowseRow> rows;
  if (slot >= RESULT_SLOT_COUNT) return rows;
  ResultSlot& s = resultSlots[slot];
  s.folderRowCount = 0;
  if (selected != ALL_FILES_ITEM && s.folderRecords) {
    for (u32 i = 0; i < s.folderRecordCount; ++i) {
      if (s.folderRecords[i].parent != selected) continue;
      // The tag keeps folder rows apart from file rows in itemData: folder 3 becomes 0x10000003,
      // and the fill subtracts the tag to get 3 back.
      rows.push_back(BrowseRow{FOLDER_ROW_TAG + i, 1});
      ++s.folderRowCount;
    }
  }
  if (s.records) {
    for (u32 i = 0; i < s.recordCount; ++i) {
      ResultRecord& r = s.records[i];
      if (selected != ALL_FILES_ITEM && r.folderOrPing != selected) continue;
      if (r.mark != MARK_QUEUED) r.mark = MARK_NONE;
      rows.push_back(BrowseRow{i, 0});
    }
  }
  return rows;
}

// Masks a copy, so the record keeps its real name.
static void Masked(char* out, size_t room, const char* text) {
  CopyText(out, room, text);
  MaskForbiddenWords(out);
  MaskBlockedWords(out);
}

void FillFolderTree(u32 slot, void* parentItem, u16 parentIndex) {
  std::vector<FolderTreeStep> steps = PlanFolderTree(slot, parentIndex);
  // Also covers a slot out of range, for which the plan is empty, before resultSlots is indexed
  // below.
  if (steps.empty()) return;
  const ResultSlot& s = resultSlots[slot];
  std::vector<void*> items(s.folderRecordCount, nullptr);
  char name[261];
  BeginListFill(FILL_BROWSE_TREE, slot, 0);
  for (const FolderTreeStep& step : steps) {
    // items is indexed by folder record, not by step. The plan puts each parent before its
    // children, so the parent's item has already been stored here.
    void* under = step.parent == parentIndex ? parentItem : items[step.parent];
    Masked(name, sizeof name, s.folderRecords[step.folder].name);
    items[step.folder] = InsertBrowseTreeItem(slot, under, name, 1, 0, step.folder);
  }
  EndListFill(FILL_BROWSE_TREE, slot);
}

void FillBrowseFileList(u32 slot) {
  if (slot >= RESULT_SLOT_COUNT) return;
  u32 selected = 0;
  if (!GetBrowseTreeSelection(slot, &selected)) return;
  FillBrowseFileListFor(slot, static_cast<u16>(selected));
}

void FillBrowseFileListFor(u32 slot, u16 selected) {
  if (slot >= RESULT_SLOT_COUNT) return;
  // The clearing comes before the plan, so a folder with no rows ends up as an empty list, not the
  // previous folder's.
  ClearBrowseFileList(slot);
  std::vector<BrowseRow> rows = PlanBrowseFileList(slot, selected);
  ResultSlot& s = resultSlots[slot];
  char name[261], size[32];
  BeginListFill(FILL_BROWSE_FILES, slot, static_cast<u32>(rows.size()));
  for (const BrowseRow& row : rows) {
    if (row.isFolder) {
      Masked(name, sizeof name, s.folderRecords[row.itemData - FOLDER_ROW_TAG].name);
      AddBrowseFileRow(slot, name, "", "0", engineGlobals.folderIconIndex, row.itemData);
      continue;
    }
    ResultRecord& r = s.records[row.itemData];
    Masked(name, sizeof name, r.fileName);
    // The icon is looked up from the masked name and kept in the record, so a later fill of the
    // same file skips the lookup unless it gave NO_ICON.
    if (r.iconIndex == NO_ICON) r.iconIndex = LookUpFileIcon(name);
    FormatThousands(size, r.fileSize);
    AddBrowseFileRow(slot, name, r.ext, size, r.iconIndex, row.itemData);
  }
  EndListFill(FILL_BROWSE_FILES, slot);
}
