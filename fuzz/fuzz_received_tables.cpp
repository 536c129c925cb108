// A browsed user's share tables as received: the two packed archives inflated in
// memory, parsed into a result slot, then the folder tree and file list planned and
// filled from what was taken. The input: file count, folder count, a mode byte, the
// file archive's length, the file archive, the folder archive. With mode bit 0 set
// the two parts are taken as the unpacked tables themselves.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/engine/browse_views.h"
#include "client/engine/received_tables.h"
#include "client/engine/result_slots.h"
#include "fuzz/fuzz_common.h"

namespace {

void CheckPlans(u32 slot, u16 selected) {
  const ResultSlot& s = resultSlots[slot];
  for (u16 top : {static_cast<u16>(NONE_INDEX), selected}) {
    std::vector<FolderTreeStep> steps = PlanFolderTree(slot, top);
    std::vector<u8> placed(s.folderRecordCount, 0);
    for (const FolderTreeStep& step : steps) {
      // Each item comes after the item it goes under.
      if (step.folder >= s.folderRecordCount || placed[step.folder]) __builtin_trap();
      if (step.parent != top && (step.parent >= s.folderRecordCount || !placed[step.parent])) __builtin_trap();
      placed[step.folder] = 1;
    }
    FillFolderTree(slot, nullptr, top);
  }
  for (u16 pick : {static_cast<u16>(ALL_FILES_ITEM), selected}) {
    for (const BrowseRow& row : PlanBrowseFileList(slot, pick)) {
      if (row.isFolder ? row.itemData - FOLDER_ROW_TAG >= s.folderRecordCount : row.itemData >= s.recordCount)
        __builtin_trap();
    }
    FillBrowseFileListFor(slot, pick);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  QuietMessageBoxes();
  FuzzInput in(data, size);
  u32 fileCount = in.U16() % 4097 + 1;
  u32 folderCount = in.U16() % 4097;
  u8 mode = in.Byte();
  u32 fileLength = in.U32();
  std::vector<u8> filePart = in.Bytes(fileLength);
  std::vector<u8> folderPart = in.Rest();
  const u32 slot = 3;

  ResultSlot& s = resultSlots[slot];
  s = ResultSlot{};
  s.tabNumber = slot;
  s.mode = RS_BROWSE;
  CopyText(s.ownerId, "owner");
  u32 fileTableSize = filePart.empty() ? 1 : static_cast<u32>(filePart.size());
  u32 folderTableSize = folderPart.empty() ? 1 : static_cast<u32>(folderPart.size());
  if (!AllocBrowseBuffers(slot, fileCount, folderCount, fileTableSize, folderTableSize)) std::abort();
  if (!filePart.empty()) std::memcpy(s.fileTableBuffer, filePart.data(), filePart.size());
  if (!folderPart.empty()) std::memcpy(s.folderTableBuffer, folderPart.data(), folderPart.size());

  if (mode & 1) {
    // The unpacked formats straight, each held in a block of its exact length.
    u8* files = new u8[filePart.size() + 1];
    u8* folders = new u8[folderPart.size() + 1];
    if (!filePart.empty()) std::memcpy(files, filePart.data(), filePart.size());
    if (!folderPart.empty()) std::memcpy(folders, folderPart.data(), folderPart.size());
    u32 folderTaken = ParseFolderTable(slot, folders, static_cast<u32>(folderPart.size()));
    u32 fileTaken = ParseFileTable(slot, files, static_cast<u32>(filePart.size()), 0x0100007F, 7824, "owner", 0);
    if (folderTaken > folderCount || fileTaken > fileCount || s.folderRecordCount != folderTaken) __builtin_trap();
    delete[] files;
    delete[] folders;
  } else {
    UnpackPeerFolderTable(slot, "owner");
    UnpackPeerFileTable(slot, 0x0100007F, 7824, "owner", 0);
    if (s.folderRecordCount > folderCount || s.recordCount > fileCount) __builtin_trap();
  }
  for (u32 i = 0; i < s.folderRecordCount; ++i) {
    u16 parent = s.folderRecords[i].parent;
    if (parent != NONE_INDEX && parent >= i) __builtin_trap();  // a link that could loop
  }
  CheckPlans(slot, static_cast<u16>(mode >> 1));
  FreeResultSlot(slot);
  s = ResultSlot{};
  return 0;
}
