// The ZIP layer on a real disk that fills (a small drive the driver mounts, full):
// what the disk does not take is a failed entry, never a shorter file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/zip_archive.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Frees the last bytes of the drive's filler, so that exactly that much fits.
void FreeOnDrive(const fs::path& drive, LONG bytes) {
  HANDLE filler = CreateFileW((drive / "filler.bin").wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(filler, INVALID_HANDLE_VALUE);
  ASSERT_NE(SetFilePointer(filler, -bytes, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  ASSERT_TRUE(SetEndOfFile(filler));
  CloseHandle(filler);
}

TEST(ZipOnAFullDisk, WhatTheDiskDoesNotTakeIsAFailedEntry) {
  const char* full = std::getenv("PINDO_FULL_DRIVE");
  if (!full || !*full) GTEST_SKIP() << "no small drive could be mounted here";
  const fs::path drive = full;
  TempDir dir;
  const std::string small(200, 's'), larger(10000, 'l'), page(4000, 'p');
  {
    ZipWriter writer;
    writer.Create("package.zip");
    writer.AddFile("small.txt", small.data(), small.size());
    writer.AddFile("larger.txt", larger.data(), larger.size());
    writer.AddFile("page.txt", page.data(), page.size());
    writer.Close();
  }
  ZipReader reader;
  reader.Open("package.zip");
  auto extract = [&](int index) {
    try {
      reader.ExtractToFolder(index, drive.string().c_str());
    } catch (CException* e) {
      bool file = dynamic_cast<CFileException*>(e) != nullptr;
      e->Delete();
      return file ? "file exception" : "other exception";
    }
    return "written";
  };
  // Nothing free: the 200 bytes stay in no buffer that a close could drop unseen.
  EXPECT_STREQ(extract(0), "file exception");
  EXPECT_FALSE(fs::exists(drive / "small.txt"));
  EXPECT_FALSE(fs::exists(drive / "small.txt.pdz~"));

  // 8192 bytes free: the disk takes a part of the 10000 bytes, the entry fails.
  FreeOnDrive(drive, 8192);
  EXPECT_STREQ(extract(1), "file exception");
  EXPECT_FALSE(fs::exists(drive / "larger.txt"));
  EXPECT_FALSE(fs::exists(drive / "larger.txt.pdz~"));

  // What fits is written whole.
  EXPECT_STREQ(extract(2), "written");
  EXPECT_TRUE(ReadFile(drive / "page.txt") == page);
}

}  // namespace
