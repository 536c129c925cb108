// The share index: the sharing rules, the scan over the share folders, the two
// tables and their packing into one-entry archives, and the lookups.
#include "client/engine/share_index.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "client/engine/engine_globals.h"
#include "client/engine/message_box.h"
#include "client/engine/session.h"
#include "client/engine/ui_calls.h"
#include "platform/exception.h"
#include "platform/zip_archive.h"

// Walks up to three share roots, records every folder entered and each file that passes the
// sharing rules in shareIndex, then packs both tables into in-memory archives. StartShareScan
// prepares the roots and flags and launches the thread, which waits briefly for the dialog and
// calls RunShareScan. From there ScanShareFolder and VisitScanEntry call each other down the tree,
// while FileTablePacker deflates the file records on a second thread as they arrive. Records refer
// to folders by index, so the order of the folder table is part of the packed data. The lookups at
// the end read the same arrays.
volatile u32 shareScanRunning = 0;
volatile u32 shareScanStop = 0;
volatile u32 shareScanThreadLive = 0;
ShareScanOps shareScanOps = DefaultShareScanOps();

static const char PARTIAL_NAME_PREFIX[] = "[Pindo-Share]-";

// The numbers passed to strncmp are the exact lengths of the prefixes (14, 8 and 5) and must
// change with them. All the name tests are case-sensitive.
int IsShareableFile(const char* name, u64 size) {
  if (std::strlen(name) > SHARE_NAME_MAX) return 0;
  if (size == 0) return 0;
  if (std::strcmp(name, "Thumbs.db") == 0) return 0;
  if (std::strncmp(name, PARTIAL_NAME_PREFIX, 14) == 0) return 0;
  if (std::strncmp(name, "K-DRIFT.", 8) == 0) return 0;
  if (std::strncmp(name, "K-QX.", 5) == 0) return 0;
  return 1;
}

// parent\name into out; 0 when it does not fit.
static int JoinPath(char* out, size_t room, const char* parent, const char* name) {
  // snprintf returns the length it wanted, so a result equal to room already means a cut path:
  // 1024 characters do not fit in 1024 bytes with the terminator.
  int n = std::snprintf(out, room, "%s\\%s", parent, name);
  return n >= 0 && static_cast<size_t>(n) < room;
}

int IsEnteredFolder(const char* parentPath, const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  char full[1024];
  if (!JoinPath(full, sizeof full, parentPath, name)) return 1;  // longer than any system folder
  // The whole path is compared, so a folder elsewhere that merely has the same name as the system
  // folder is still entered.
  if (std::strcmp(full, engineGlobals.windowsFolder) == 0) return 0;
  if (std::strcmp(full, engineGlobals.systemFolder) == 0) return 0;
  return 1;
}

void UpperCaseAscii(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void ShareExtension(char (&ext)[6], const char* name) {
  ext[0] = 0;
  // The last dot counts: "a.tar.gz" gives "GZ", and a name without a dot gives an empty extension.
  const char* dot = std::strrchr(name, '.');
  if (!dot) return;
  CopyText(ext, dot + 1);
  UpperCaseAscii(ext);
}

void ShareRootName(char* out, size_t room, const char* root) {
  size_t n = std::strlen(root);
  // Searches backwards for the last backslash: "D:\Share\Music" gives "Music", while "D:" has none
  // and is copied whole.
  for (size_t i = n; i-- > 1;) {
    if (root[i] == '\\') {
      CopyText(out, room, root + i + 1);
      return;
    }
  }
  CopyText(out, room, root);
}

static char* HeapText(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

static void FreeFolderTexts() {
  if (!shareIndex.folders) return;
  // Covers the whole table and not just folderCount entries, because that count restarts with each
  // scan while later slots may still hold texts. The pointers are set to null so that
  // AddFolderRecord can free a slot again without harm.
  for (u32 i = 0; i < MAX_SHARE_FOLDERS; ++i) {
    std::free(shareIndex.folders[i].fullPath);
    std::free(shareIndex.folders[i].name);
    shareIndex.folders[i].fullPath = shareIndex.folders[i].name = nullptr;
  }
}

// Adds a folder record; its index, or -1 when the table is full or no text fits.
static int AddFolderRecord(const char* fullPath, const char* name, u16 parent) {
  if (shareIndex.folderCount >= MAX_SHARE_FOLDERS) return -1;
  FolderRecord& f = shareIndex.folders[shareIndex.folderCount];
  std::free(f.fullPath);
  std::free(f.name);
  f.fullPath = HeapText(fullPath);
  f.name = HeapText(name);
  f.parent = parent;
  // Either both texts exist or neither does. On failure the count is not advanced, so the next add
  // reuses this slot.
  if (!f.fullPath || !f.name) {
    std::free(f.fullPath);
    std::free(f.name);
    f.fullPath = f.name = nullptr;
    return -1;
  }
  return static_cast<int>(shareIndex.folderCount++);
}

void* StartShareScan(const char* root1, const char* root2, const char* root3) {
  // The tick keeps running while a scan's dialog is open: a second start meanwhile
  // (another kind 130) must leave the running scan alone.
  if (shareScanRunning) return nullptr;
  FreeFolderTexts();
  const char* roots[3] = {root1, root2, root3};
  for (int i = 0; i < 3; ++i) {
    CopyText(shareIndex.roots[i], roots[i] ? roots[i] : "");
    size_t n = std::strlen(shareIndex.roots[i]);
    // JoinPath adds its own separator, and ShareRootName would find an empty name behind a final
    // backslash. "D:\" is therefore kept as "D:".
    if (n > 0 && shareIndex.roots[i][n - 1] == '\\') shareIndex.roots[i][n - 1] = 0;
  }
  // folderCount keeps its old value until RunShareScan, but with no files counted
  // GetShareItemFolderPath cannot reach the texts just freed.
  shareIndex.fileCount = 0;
  shareScanRunning = 1;
  shareScanStop = 0;
  BeginScanProgress();  // clears scanDialog and the hand-over
  // Set before the thread starts, since the thread clears it when it ends; setting it afterwards
  // could mark a scan that finished quickly as live.
  shareScanThreadLive = 1;
  shareIndex.scanThread = shareScanOps.startThread ? shareScanOps.startThread() : nullptr;
  if (!shareIndex.scanThread) {
    shareScanThreadLive = 0;
    PostScanEnd(0);  // the dialog must still end
  }
  return shareIndex.scanThread;
}

unsigned long ShareScanThread(void*) {
  // Gives the dialog about one second, in steps of 10 ms, to appear. The scan runs even when it
  // does not, and also after a stop, because RunShareScan posts the end.
  for (u32 waited = 0; waited < 1000 && !shareScanStop; waited += 10) {
    // The volatile read fetches the pointer anew on each turn; another thread may set it during
    // the wait.
    if (*static_cast<void* volatile*>(&shareIndex.scanDialog)) break;
    if (shareScanOps.pause) shareScanOps.pause(10);
  }
  RunShareScan();
  shareScanThreadLive = 0;
  return 0;
}

static void AppendFileEntry(std::vector<u8>& out, const ShareFileRecord& f);
static int PackTables(ZipDeflater* packedFiles);

namespace {
class FileTablePacker;
FileTablePacker* runningPacker = nullptr;  // the scan thread's, while it lists

// Deflates the file table while the listing runs: a helper thread turns the records
// kept so far into their table bytes and feeds them to the deflater, so that at the
// listing's end little is left to pack. The bytes are those of packing at the end.
class FileTablePacker {
 public:
  // The helper must be joined before the members go: destroying a std::thread that is still
  // joinable terminates the program.
  ~FileTablePacker() {
    if (runningPacker == this) runningPacker = nullptr;
    Finish();
  }
  // A failure here is not an error for the scan: without a deflater Finish returns null, and
  // PackTables builds the file table itself.
  void Start() {
    try {
      deflater_.reset(new ZipDeflater);
      thread_ = std::thread([this] { Run(); });
    } catch (CException* e) {
      e->Delete();
      deflater_.reset();
    } catch (...) {
      deflater_.reset();
    }
  }
  // Records 0..count-1 are complete.
  void Kept(u32 count) { kept_.store(count, std::memory_order_release); }
  // Waits for the thread; the finished deflater when it holds exactly `count`
  // records, else null (nothing pipelined, or it failed).
  ZipDeflater* Finish(u32 count = 0) {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
      }
      wake_.notify_one();
      thread_.join();
    }
    // After the join, fed_ and failed_ can be read without a lock. The count check rejects a
    // partial table, and the pointer returned stays owned by this object.
    if (!deflater_ || failed_ || fed_ != count) return nullptr;
    return deflater_.get();
  }

 private:
  void Run() {
    std::vector<u8> piece;
    try {
      for (;;) {
        // ended_ is read before kept_ on purpose. Once the end is seen no more records come, so
        // the count read next is final; in the other order, records added between the two reads
        // could be left out.
        bool ended;
        {
          std::unique_lock<std::mutex> hold(lock_);
          ended = ended_;
        }
        u32 kept = kept_.load(std::memory_order_acquire);
        if (kept > fed_) {
          piece.clear();
          // Needs no lock: the acquire load above pairs with the release store in Kept, and the
          // scan only adds records behind these.
          for (u32 i = fed_; i < kept; ++i) AppendFileEntry(piece, shareIndex.files[i]);
          deflater_->Feed(piece.data(), piece.size());
          fed_ = kept;
          continue;
        }
        if (ended) break;
        std::unique_lock<std::mutex> hold(lock_);
        // Kept does not notify, so new records are found by polling every 2 ms; only Finish wakes
        // the wait early.
        wake_.wait_for(hold, std::chrono::milliseconds(2), [this] { return ended_; });
      }
      deflater_->Finish();
    } catch (CException* e) {
      e->Delete();
      failed_ = true;
    } catch (...) {
      failed_ = true;
    }
  }

  std::unique_ptr<ZipDeflater> deflater_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool ended_ = false;
  bool failed_ = false;
  std::atomic<u32> kept_{0};
  u32 fed_ = 0;
};
}  // namespace

void RunShareScan() {
  FileTablePacker packer;
  packer.Start();
  runningPacker = &packer;
  shareIndex.folderCount = 0;
  for (int i = 0; i < 3; ++i) {
    const char* root = shareIndex.roots[i];
    if (shareScanStop) break;
    if (!root[0] || shareIndex.folderCount >= MAX_SHARE_FOLDERS) continue;
    char name[260];
    ShareRootName(name, sizeof name, root);
    // 0xFFFF stands in the parent field of a root, which has no parent record.
    int index = AddFolderRecord(root, name, 0xFFFF);
    if (index < 0) continue;
    ScanShareFolder(root, static_cast<u32>(index));
  }
  // The dialog shows the count found; a failed packing then offers nothing.
  runningPacker = nullptr;
  // Taken before the next line may set fileCount to zero, so the dialog still gets the number
  // found.
  int found = static_cast<int>(shareIndex.fileCount);
  if (shareScanStop || !PackTables(packer.Finish(shareIndex.fileCount))) shareIndex.fileCount = 0;
  PostScanEnd(found);
}

namespace {
struct ScanContext {
  const char* path;
  u32 parentIndex;
  int result;
};
}  // namespace

// Returning 0 asks the listing to end, and c.result carries the stop up through ScanShareFolder to
// every parent folder. RunShareScan ignores that result, so a path that is too long ends the rest
// of its own root, but the next root is still tried.
static int VisitScanEntry(void* context, const ShareListEntry& e) {
  ScanContext& c = *static_cast<ScanContext*>(context);
  if (shareScanStop) {
    c.result = 0;
    return 0;
  }
  if (e.isFolder) {
    if (!IsEnteredFolder(c.path, e.name)) return 1;
    char full[1024];
    // A path too long for the room is also far beyond the limit: the sub-scan stops.
    if (!JoinPath(full, sizeof full, c.path, e.name)) {
      c.result = 0;
      return 0;
    }
    int index = AddFolderRecord(full, e.name, static_cast<u16>(c.parentIndex));
    if (index < 0) {
      c.result = 0;
      return 0;
    }
    if (!ScanShareFolder(full, static_cast<u32>(index)) || shareIndex.folderCount >= MAX_SHARE_FOLDERS) {
      c.result = 0;
      return 0;
    }
    return 1;
  }
  if (!IsShareableFile(e.name, e.size)) return 1;
  ShareFileRecord& f = shareIndex.files[shareIndex.fileCount];
  // Clears what an earlier scan left in this slot.
  std::memset(&f, 0, sizeof f);
  CopyText(f.fileName, e.name);
  f.fileSize = e.size;
  f.folder = static_cast<u16>(c.parentIndex);
  ShareExtension(f.ext, e.name);
  ++shareIndex.fileCount;
  // Must follow the complete record and the raised count, as the helper thread may read the record
  // at once.
  if (runningPacker) runningPacker->Kept(shareIndex.fileCount);
  if (shareIndex.fileCount >= MAX_SHARE_FILES) {
    c.result = 0;
    return 0;
  }
  return 1;
}

int ScanShareFolder(const char* path, u32 parentIndex) {
  if (std::strlen(path) > SHARE_PATH_MAX) return 0;
  if (shareIndex.fileCount >= MAX_SHARE_FILES || shareIndex.folderCount >= MAX_SHARE_FOLDERS) return 0;
  PostScanFolder(path, static_cast<int>(shareIndex.fileCount));
  ScanContext c = {path, parentIndex, 1};
  // A listing that reports 0 still yields 1 here, so the parent goes on with its other entries.
  if (!shareScanOps.list || !shareScanOps.list(path, VisitScanEntry, &c)) return 1;
  return c.result;
}

namespace {
struct FindContext {
  const char* path;
  int found;
};
}  // namespace

static int VisitFindEntry(void* context, const ShareListEntry& e) {
  FindContext& c = *static_cast<FindContext*>(context);
  if (e.isFolder) {
    if (!IsEnteredFolder(c.path, e.name)) return 1;
    char full[1024];
    // Unlike the scan, this search skips a path that is too long and continues with the next
    // entry.
    if (!JoinPath(full, sizeof full, c.path, e.name)) return 1;
    if (FolderHasShareableFile(full)) {
      c.found = 1;
      return 0;
    }
    return 1;
  }
  if (IsShareableFile(e.name, e.size)) {
    c.found = 1;
    return 0;
  }
  return 1;
}

// Searches depth first and stops at the first hit. It works only on the disk listing and leaves
// shareIndex untouched, so it needs no earlier scan.
int FolderHasShareableFile(const char* path) {
  char folder[1024];
  CopyText(folder, path);
  size_t n = std::strlen(folder);
  if (n > 0 && folder[n - 1] == '\\') folder[--n] = 0;
  if (n > SHARE_PATH_MAX) return 0;
  FindContext c = {folder, 0};
  if (!shareScanOps.list || !shareScanOps.list(folder, VisitFindEntry, &c)) return 0;
  return c.found;
}

int HasShareableFiles(const char* root1, const char* root2, const char* root3) {
  const char* roots[3] = {root1, root2, root3};
  for (const char* r : roots)
    if (r && r[0] && FolderHasShareableFile(r)) return 1;
  return 0;
}

static void PutU16(std::vector<u8>& out, u16 v) {
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}

// An entry takes the name length plus 8 bytes: length, name, folder index, then the size as its
// bits 32 to 39 followed by the low 32 bits in little-endian order. Size 0x123456789 becomes 01 89
// 67 45 23. Both ways of packing use this method, which keeps their bytes equal.
static void AppendFileEntry(std::vector<u8>& out, const ShareFileRecord& f) {
  size_t n = strnlen(f.fileName, sizeof f.fileName - 1);
  out.push_back(static_cast<u8>(n));
  out.insert(out.end(), f.fileName, f.fileName + n);
  PutU16(out, f.folder);
  out.push_back(static_cast<u8>(f.fileSize >> 32));
  u32 low = static_cast<u32>(f.fileSize);
  PutU16(out, static_cast<u16>(low));
  PutU16(out, static_cast<u16>(low >> 16));
}

void WriteShareFileTable(std::vector<u8>& out) {
  out.clear();
  for (u32 i = 0; i < shareIndex.fileCount; ++i) AppendFileEntry(out, shareIndex.files[i]);
}

// Entries are written in index order, because the folder and parent numbers are positions in this
// table. The name length takes two bytes here, against one in the file table.
void WriteShareFolderTable(std::vector<u8>& out) {
  out.clear();
  for (u32 i = 0; i < shareIndex.folderCount; ++i) {
    const FolderRecord& f = shareIndex.folders[i];
    const char* name = f.name ? f.name : "";
    size_t n = std::strlen(name);
    if (n > 0xFFFF) n = 0xFFFF;
    PutU16(out, static_cast<u16>(n));
    out.insert(out.end(), name, name + n);
    PutU16(out, f.parent);
  }
}

// Packs `table`, or the table that `deflated` holds already deflated when given.
static int PackOneTable(const std::vector<u8>& table, const ZipDeflater* deflated, const char* entryName, u8** image,
                        u32* imageSize) {
  std::vector<unsigned char> archive;
  try {
    ZipWriter writer;
    writer.CreateInMemory();
    if (deflated)
      writer.AddDeflated(entryName, *deflated);
    else
      writer.AddFile(entryName, table.data(), table.size());
    writer.Close();
    archive = writer.TakeImage();
  } catch (CException* e) {
    e->Delete();
    ShowMessage("에러", "공유 파일을 읽는데 실패 했습니다.zip");
    return 0;
  }
  // The old image is released only once the new archive is complete, so a failed zip step leaves
  // it in place. The new block belongs to *image until the next packing frees it.
  std::free(*image);
  *image = nullptr;
  *imageSize = 0;
  u8* block = static_cast<u8*>(std::malloc(archive.size() ? archive.size() : 1));
  if (!block) {
    ShowMessage("에러", "공유 파일을 읽는데 실패 했습니다.memory");
    return 0;
  }
  std::memcpy(block, archive.data(), archive.size());
  *image = block;
  *imageSize = static_cast<u32>(archive.size());
  return 1;
}

int PackShareTable(const std::vector<u8>& table, const char* entryName, u8** image, u32* imageSize) {
  return PackOneTable(table, nullptr, entryName, image, imageSize);
}

// The archives are built in memory: no file of the install folder is named after
// the user's id, written or deleted. The entry keeps the name receivers expect.
// `packedFiles`, when given, holds the file table deflated during the listing.
static int PackTables(ZipDeflater* packedFiles) {
  const char* ownId = session ? session->ownId : "";
  char name[64];
  std::vector<u8> table;
  if (!packedFiles) WriteShareFileTable(table);
  // At most 13 characters of the id are used: "user1" gives "user1.dat" here and "user1tree.dat"
  // for the folders.
  std::snprintf(name, sizeof name, "%.13s.dat", ownId);
  if (!PackOneTable(table, packedFiles, name, &shareIndex.packedFileTable, &shareIndex.packedFileTableSize)) return 0;
  WriteShareFolderTable(table);
  std::snprintf(name, sizeof name, "%.13stree.dat", ownId);
  if (!PackShareTable(table, name, &shareIndex.packedFolderTable, &shareIndex.packedFolderTableSize)) return 0;
  return 1;
}

int PackShareTables() { return PackTables(nullptr); }

// The text returned belongs to the folder record and is freed when the next scan starts, so it
// must not be kept across one.
const char* GetShareItemFolderPath(u32 item) {
  if (item >= shareIndex.fileCount) return nullptr;
  u16 folder = shareIndex.files[item].folder;
  if (folder >= shareIndex.folderCount) return nullptr;
  return shareIndex.folders[folder].fullPath;
}

u32 GetShareTotalGigabytes() {
  u64 total = 0;
  for (u32 i = 0; i < shareIndex.fileCount; ++i) total += shareIndex.files[i].fileSize;
  // Rounds down to whole units of 2^30 bytes, but reports at least 1: 2.9 gives 2, and 300 MB or
  // an empty index gives 1.
  u32 gb = static_cast<u32>(total >> 30);
  return gb ? gb : 1;
}

// The search includes start itself, so a caller continues with the last result plus 1. The filter
// matches any part of the extension: "mp" finds both MP3 and MP4.
int FindNextShareMatch(const char* query, const char* filter, int start) {
  if (start < 0) start = 0;
  char q[128], x[6];
  CopyText(q, query ? query : "");
  CopyText(x, filter ? filter : "");
  UpperCaseAscii(q);
  UpperCaseAscii(x);
  for (u32 i = static_cast<u32>(start); i < shareIndex.fileCount; ++i) {
    char name[128];
    CopyText(name, shareIndex.files[i].fileName);
    UpperCaseAscii(name);
    if (!std::strstr(name, q)) continue;
    if (x[0]) {
      char ext[6];
      CopyText(ext, shareIndex.files[i].ext);
      if (!std::strstr(ext, x)) continue;
    }
    return static_cast<int>(i);
  }
  return -1;
}

// The folder plays no part: the same exact name and size under any root counts as shared.
int IsFileShared(const char* name, u64 size) {
  for (u32 i = 0; i < shareIndex.fileCount; ++i)
    if (shareIndex.files[i].fileSize == size && std::strcmp(shareIndex.files[i].fileName, name) == 0) return 1;
  return 0;
}
