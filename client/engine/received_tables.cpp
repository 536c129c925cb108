// Unpacking a browsed user's received share tables into the slot.
#include "client/engine/received_tables.h"

#include <cstdlib>
#include <cstring>

#include "client/engine/message_box.h"
#include "client/engine/result_slots.h"

// Inflates the packed tables received from a browsed user and turns their entries into records and
// folders of a result slot. The capacities already in the slot bound both the inflated size and
// the number of entries taken. The parsers stop at the first entry that is cut short, breaks a
// limit or cannot be added, and return how many they took; the unpack functions report success
// when that count equals the capacity. The slot must have its folder records and the packed buffer
// before unpacking.
u32 FileTableCap(u32 count) {
  // Multiplied in 64 bits and then limited, since a 32-bit product could wrap to a cap that is far
  // too small.
  u64 cap = static_cast<u64>(count) * FILE_TABLE_ENTRY_MAX;
  return cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(cap);
}

u32 FolderTableCap(u32 count) {
  u64 cap = static_cast<u64>(count) * FOLDER_TABLE_ENTRY_MAX;
  return cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(cap);
}

static u16 Get16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
static u32 Get32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

// An entry is a length byte, the name, a 2-byte folder index and a 5-byte size, so a 5-letter name
// takes 13 bytes.
u32 ParseFileTable(u32 slot, const u8* data, u32 size, u32 ownerIp, u16 ownerPort, const char* ownerId,
                   u8 ownerFlag) {
  if (slot >= RESULT_SLOT_COUNT) return 0;
  const ResultSlot& s = resultSlots[slot];
  u32 at = 0, taken = 0;
  char name[128];
  while (taken < s.recordCapacity) {
    if (size - at < 1) break;
    u32 length = data[at];
    // Each check subtracts just what earlier ones proved to be there, so the unsigned differences
    // cannot wrap. The limit of 127 leaves room for the terminator.
    if (length > 127 || size - at - 1 < length) break;
    if (size - at - 1 - length < 7) break;
    const u8* p = data + at + 1;
    std::memcpy(name, p, length);
    name[length] = 0;
    u16 folder = Get16(p + length);
    // The size's top byte comes first, then its low 32 bits in low-byte-first order: 01 00 00 00
    // 00 is 4294967296.
    u64 fileSize = static_cast<u64>(p[length + 2]) << 32 | Get32(p + length + 3);
    // `taken` doubles as the file's index, so an entry's number is its place in the sender's
    // table.
    if (AddResultRecord(slot, ownerId, name, fileSize, folder, static_cast<u16>(taken), ownerIp, ownerPort, MARK_NONE,
                        ownerFlag) < 0)
      break;
    at += length + 8;
    ++taken;
  }
  return taken;
}

u32 ParseFolderTable(u32 slot, const u8* data, u32 size) {
  if (slot >= RESULT_SLOT_COUNT) return 0;
  const ResultSlot& s = resultSlots[slot];
  u32 at = 0, taken = 0;
  char name[261];
  while (taken < s.folderCapacity) {
    if (size - at < 2) break;
    u32 length = Get16(data + at);
    if (length > 260 || size - at - 2 < length) break;
    if (size - at - 2 - length < 2) break;
    std::memcpy(name, data + at + 2, length);
    name[length] = 0;
    // The parent follows the name, making an entry length + 4 bytes. The first one must have
    // NONE_INDEX as its parent, because no folder has been taken yet.
    u16 parent = Get16(data + at + 2 + length);
    // Parents come before their children, so the links cannot loop.
    if (parent != NONE_INDEX && parent >= taken) break;
    if (!AddResultFolder(slot, name, parent)) break;
    at += length + 4;
    ++taken;
  }
  return taken;
}

// Takes the slot's packed buffer, inflates it and hands back the unpacked bytes;
// the packed buffer is freed only when inflating succeeded.
static int InflateSlotTable(u8*& buffer, u32& size, u32 cap, std::vector<u8>& out) {
  int result = InflateTableArchive(buffer, size, cap, out);
  // A peer's tables arrive inside the tick: their failures are shown after it.
  if (result == INFLATE_BAD_ARCHIVE) {
    ShowMessageAfterTick(POSTED_BOX_TABLE_ZIP, "에러", "서버에서 정보를 가져오는데 실패 했습니다. zip");
    return 0;
  }
  if (result != INFLATE_OK) {
    ShowMessageAfterTick(POSTED_BOX_TABLE_MEMORY, "에러", "서버에서 정보를 가져오는데 실패 했습니다.memory");
    return 0;
  }
  // The references reach the slot's own fields, so clearing them here makes a second unpack stop
  // at its null check instead of freeing twice.
  std::free(buffer);
  buffer = nullptr;
  size = 0;
  return 1;
}

int UnpackPeerFileTable(u32 slot, u32 ownerIp, u16 ownerPort, const char* ownerId, u8 ownerFlag) {
  if (slot >= RESULT_SLOT_COUNT) return 0;
  ResultSlot& s = resultSlots[slot];
  if (!s.folderRecords || !s.fileTableBuffer) return 0;
  std::vector<u8> table;
  if (!InflateSlotTable(s.fileTableBuffer, s.fileTableSize, FileTableCap(s.recordCapacity), table)) return 0;
  u32 taken = ParseFileTable(slot, table.data(), static_cast<u32>(table.size()), ownerIp, ownerPort, ownerId, ownerFlag);
  // Records added before an early stop remain in the slot; 0 just tells the caller the table was
  // incomplete.
  return taken == s.recordCapacity ? 1 : 0;
}

int UnpackPeerFolderTable(u32 slot, const char* ownerId) {
  if (slot >= RESULT_SLOT_COUNT) return 0;
  ResultSlot& s = resultSlots[slot];
  if (!s.folderRecords || !s.folderTableBuffer) return 0;
  // An empty folder list counts as success, and the buffer is released here because
  // InflateSlotTable is not reached.
  if (s.folderCapacity == 0) {
    // Nothing to take: the packed bytes are not even opened.
    std::free(s.folderTableBuffer);
    s.folderTableBuffer = nullptr;
    s.folderTableSize = 0;
    return 1;
  }
  std::vector<u8> table;
  if (!InflateSlotTable(s.folderTableBuffer, s.folderTableSize, FolderTableCap(s.folderCapacity), table)) return 0;
  u32 taken = ParseFolderTable(slot, table.data(), static_cast<u32>(table.size()));
  return taken == s.folderCapacity ? 1 : 0;
}
