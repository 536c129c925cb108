// The directory test under Windows: it must never move the current directory.
#include <windows.h>

#include <gtest/gtest.h>

#include "client/engine/helpers.h"
#include "tests/support/temp_dir.h"

TEST(DirectoryExists, FoldersOnlyAndCurrentDirectoryKept) {
  TempDir dir;
  CreateDirectoryA("sub", nullptr);
  dir.Write("file.txt", "x");
  char before[MAX_PATH], after[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  struct Case {
    const char* path;
    // The names "." and ".." are folders, yet the expected answer for them is 0, as it is for an
    // empty path. A plain file also gives 0, so existing is not enough.
    int result;
  } cases[] = {{".", 0}, {"..", 0}, {"sub", 1}, {"file.txt", 0}, {"missing", 0}, {"", 0}, {"C:\\windows", 1}};
  for (const Case& c : cases) EXPECT_EQ(DirectoryExists(c.path), c.result) << c.path;
  GetCurrentDirectoryA(MAX_PATH, after);
  EXPECT_STREQ(before, after);
}
