// A pool with the engine's record tables and session, and a clock the test drives.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "client/engine/arena.h"
#include "client/engine/clock.h"
#include "client/engine/records.h"
#include "client/engine/session.h"
#include "client/engine/tables.h"

// Stands still until a test changes it, so time limits can be tested without waiting.
inline u32 testNow = 0;
inline u32 TestClock() { return testNow; }

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pool must be reserved first, since the session record and the tables are taken from it.
    ASSERT_EQ(pool.Reserve(ARENA_SIZE), 1);
    ASSERT_EQ(AllocSessionRecord(pool), 1);
    ASSERT_EQ(AllocTables(pool), 1);
    testNow = 100000;
    clockHook = TestClock;
  }
  void TearDown() override {
    clockHook = nullptr;
    // The tables and the session point into the pool, so they are reset before its memory goes.
    records = RecordTables{};
    session = nullptr;
    pool.Release();
  }

  // A download record in use, filled directly.
  DownloadRecord& PutDownload(u32 i, const char* uploader, const char* name, u16 state) {
    // The index is not checked, and the count goes up even when the record was in use. Fill each
    // index once per test.
    DownloadRecord& d = records.downloads[i];
    std::memset(&d, 0, sizeof d);
    CopyText(d.uploaderId, uploader);
    CopyText(d.fileName, name);
    d.state = state;
    ++records.downloadCount;
    return d;
  }
  UploadRecord& PutUpload(u32 i, const char* downloader, const char* name, u16 state) {
    UploadRecord& u = records.uploads[i];
    std::memset(&u, 0, sizeof u);
    CopyText(u.downloaderId, downloader);
    CopyText(u.fileName, name);
    u.state = state;
    ++records.uploadCount;
    return u;
  }

  Arena pool;
};
