// The name rule against Windows itself (Wine, code page 949): the characters
// MultiByteToWideChar reads, the names CreateFileA makes, the names the file
// system opens as one.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_name.h"
#include "tests/support/temp_dir.h"

namespace {

// Whether the two bytes are one character of the code page, as Windows reads them.
bool IsCharacter(unsigned lead, unsigned trail) {
  char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  WCHAR out[4];
  return MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, bytes, 2, out, 4) == 1;
}

std::string Pair(unsigned lead, unsigned trail) {
  return std::string{static_cast<char>(lead), static_cast<char>(trail)};
}

TEST(WindowsNameUnderWine, TheRuleTakesExactlyThePairsTheCodePageDefines) {
  ASSERT_EQ(GetACP(), 949u);
  int accepted = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      std::string name = Pair(lead, trail);
      bool safe = IsSafeNameComponent(name.data(), name.size(), NAME_CP949);
      ASSERT_EQ(safe, IsCharacter(lead, trail)) << std::hex << lead << " " << trail;
      accepted += safe;
    }
  EXPECT_EQ(accepted, 17236);
}

TEST(WindowsNameUnderWine, AcceptedPairsMakeFilesOfTheirOwnNameAndRefusedOnesCannot) {
  TempDir dir;
  // Rows with undefined pairs among defined ones: extended syllables, symbols,
  // Roman numerals, the end of the extended syllables, user-defined rows.
  for (unsigned lead : {0x81u, 0xA2u, 0xA5u, 0xC6u, 0xC9u, 0xFEu})
    for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
      std::string name = "n" + Pair(lead, trail);
      if (!IsSafeName(name.c_str())) {
        if (trail == 0x5C || trail == 0x7C) continue;  // a separator or '|' after a lone lead byte
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << std::hex << lead << " " << trail;
        if (h != INVALID_HANDLE_VALUE) {
          CloseHandle(h);
          DeleteFileA(name.c_str());
        }
        continue;
      }
      HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::hex << lead << " " << trail << " error " << GetLastError();
      CloseHandle(h);
      WIN32_FIND_DATAA found;
      HANDLE f = FindFirstFileA("n*", &found);
      ASSERT_NE(f, INVALID_HANDLE_VALUE);
      EXPECT_EQ(std::string(found.cFileName), name) << std::hex << lead << " " << trail;
      EXPECT_FALSE(FindNextFileA(f, &found));
      FindClose(f);
      ASSERT_TRUE(DeleteFileA(name.c_str()));
    }
}

// Every character of the symbol rows (where the code page keeps its Latin, Greek,
// Cyrillic and other letters) and every ASCII letter is made as a file in one
// folder: a name that already opens as an earlier one is the same name to the
// file system, and SameFileName must say so, and only then.
TEST(WindowsNameUnderWine, SameFileNameFoldsWhatTheFileSystemOpensAsOne) {
  TempDir dir;
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(1, c));
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string(1, c));
  for (unsigned lead = 0xA1; lead <= 0xAF; ++lead)
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
      if (IsCharacter(lead, trail) && IsSafeName(Pair(lead, trail).c_str())) names.push_back(Pair(lead, trail));
  std::vector<std::string> made;
  int folded = 0;
  for (const std::string& name : names) {
    std::string same;
    for (const std::string& earlier : made)
      if (SameFileName(name.c_str(), earlier.c_str())) same = earlier;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      EXPECT_EQ(same, "") << "the file system makes " << name << " beside " << same;
      made.push_back(name);
      continue;
    }
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS)) << name;
    WIN32_FIND_DATAA found;
    HANDLE f = FindFirstFileA(name.c_str(), &found);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << name;
    FindClose(f);
    EXPECT_EQ(same, std::string(found.cFileName)) << name << " opens as " << found.cFileName;
    ++folded;
  }
  for (const std::string& name : made) DeleteFileA(name.c_str());
  // 26 ASCII letters, and the full-width, Greek, Cyrillic, Roman numeral and
  // Latin letters of the code page.
  EXPECT_EQ(folded, 26 + 26 + 24 + 33 + 10 + 11);
}

}  // namespace
