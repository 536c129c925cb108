// Result slots set up as at start-up, freed after each test; table byte builders.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "client/engine/result_slots.h"

class SlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (ResultSlot& s : resultSlots) {
      s = ResultSlot{};
      s.tabNumber = NONE_INDEX;
    }
  }
  void TearDown() override {
    for (u32 i = 0; i < RESULT_SLOT_COUNT; ++i) FreeResultSlot(i);
    for (ResultSlot& s : resultSlots) s = ResultSlot{};
  }
  // Takes slot k as the browse tab of `owner`.
  void OpenBrowse(u32 k, const char* owner) {
    resultSlots[k].tabNumber = k;
    resultSlots[k].mode = RS_BROWSE;
    CopyText(resultSlots[k].ownerId, owner);
    resultSlots[k].browseState = BS_RECEIVING;
  }
};

// Entries of the two unpacked table formats.
inline std::string FileEntry(const std::string& name, u16 folder, u64 size) {
  std::string e;
  e += static_cast<char>(name.size());
  e += name;
  e += static_cast<char>(folder & 0xFF);
  e += static_cast<char>(folder >> 8);
  e += static_cast<char>((size >> 32) & 0xFF);
  for (int i = 0; i < 4; ++i) e += static_cast<char>((size >> (8 * i)) & 0xFF);
  return e;
}
inline std::string FolderEntry(const std::string& name, u16 parent) {
  std::string e;
  e += static_cast<char>(name.size() & 0xFF);
  e += static_cast<char>(name.size() >> 8);
  e += name;
  e += static_cast<char>(parent & 0xFF);
  e += static_cast<char>(parent >> 8);
  return e;
}
inline const u8* Bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }
