// What the browse tab's folder tree and file list show for a slot, planned in plain
// C++; the Fill functions hand the plan to the interface.
#pragma once
#include <vector>

#include "client/engine/types.h"

const u32 FOLDER_ROW_TAG = 0x10000000;
const u16 ALL_FILES_ITEM = 0xFFFF;

// One folder item to insert, in insertion order: the folder record and the folder
// whose item it goes under (parentIndex of the call for a top item).
struct FolderTreeStep {
  u16 folder;
  u16 parent;
};
// Every folder record under parentIndex, each after its parent, siblings in index
// order. No recursion: a chain as deep as the table is planned in one pass.
std::vector<FolderTreeStep> PlanFolderTree(u32 slot, u16 parentIndex);

// One row of the browse file list.
struct BrowseRow {
  u32 itemData;  // FOLDER_ROW_TAG + folder index, or the record index
  u8 isFolder;
};
// Sub-folders of the selected folder first (none for "모든파일"), then its files
// (every file for "모든파일"). Marks other than MARK_QUEUED are cleared on the files.
std::vector<BrowseRow> PlanBrowseFileList(u32 slot, u16 selected);

// Inserts the planned items under parentItem (the interface's tree item).
void FillFolderTree(u32 slot, void* parentItem, u16 parentIndex);
// The file list for the tree's selected item, or for the folder item given.
void FillBrowseFileList(u32 slot);
void FillBrowseFileListFor(u32 slot, u16 selected);
