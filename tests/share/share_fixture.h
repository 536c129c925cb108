// The share index's tables from a pool, a session with an own id, and a folder
// tree in memory that the scan lists instead of the disk.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/engine_globals.h"
#include "client/engine/session.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"

struct FakeEntry {
  std::string name;
  bool folder;
  u64 size;
};

// Folder path -> its listing, in listing order. A path that is not there cannot be listed.
inline std::map<std::string, std::vector<FakeEntry>> fakeTree;
inline int fakeThreadStarts = 0;
inline bool fakeThreadFails = false;

inline int FakeList(const char* path, ShareListVisit visit, void* context) {
  auto it = fakeTree.find(path);
  if (it == fakeTree.end()) return 0;
  for (const FakeEntry& e : it->second) {
    ShareListEntry entry{e.name.c_str(), e.folder ? 1 : 0, e.size};
    if (!visit(context, entry)) break;
  }
  return 1;
}

// The "thread" runs the scan at once, on the test's thread.
inline void* FakeStartThread() {
  ++fakeThreadStarts;
  if (fakeThreadFails) return nullptr;
  ShareScanThread(nullptr);
  return reinterpret_cast<void*>(1);
}

inline void FakePause(u32) {}

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pool.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(pool), 1);
    ASSERT_EQ(AllocTables(pool), 1);
    CopyText(session->ownId, "pindo");
    CopyText(engineGlobals.windowsFolder, "C:\\WINDOWS");
    CopyText(engineGlobals.systemFolder, "C:\\WINDOWS\\system32");
    savedOps = shareScanOps;
    shareScanOps = ShareScanOps{FakeList, FakeStartThread, FakePause};
    fakeTree.clear();
    fakeThreadStarts = 0;
    fakeThreadFails = false;
  }
  void TearDown() override {
    shareScanOps = savedOps;
    shareScanRunning = 0;
    FreeTables(0);
    session = nullptr;
    pool.Release();
    fakeTree.clear();
  }

  // Adds a file record directly.
  void PutFile(const char* name, u64 size, u16 folder = 0) {
    ShareFileRecord& f = shareIndex.files[shareIndex.fileCount++];
    std::memset(&f, 0, sizeof f);
    CopyText(f.fileName, name);
    ShareExtension(f.ext, name);
    f.fileSize = size;
    f.folder = folder;
  }

  ShareScanOps savedOps{};
  Arena pool;
};
