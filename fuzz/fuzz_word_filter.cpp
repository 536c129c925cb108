// The word filter's text (as it is once unscrambled) into its tables, then the query
// tests and the two masking passes over texts of the input. The input: the text's
// length (u16), the text, then NUL-separated queries and names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/engine/arena.h"
#include "client/engine/word_filter.h"
#include "fuzz/fuzz_common.h"

namespace {
Arena pool;

void TakeTables() {
  if (!pool.Reserve(1 << 20)) std::abort();
  wordFilter.forbiddenWords = static_cast<char(*)[FILTER_WORD_SIZE]>(pool.Alloc(MAX_FORBIDDEN_WORDS * FILTER_WORD_SIZE));
  wordFilter.filterGroups = static_cast<char(*)[FILTER_WORD_SIZE]>(pool.Alloc(MAX_FILTER_GROUPS * FILTER_WORD_SIZE));
  wordFilter.blockedWords = static_cast<BlockedWord*>(pool.Alloc(MAX_BLOCKED_WORDS * sizeof(BlockedWord)));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (!pool.base) TakeTables();
  if (size > WORD_FILTER_MAX + 4096) return 0;
  FuzzInput in(data, size);
  u16 length = in.U16();
  std::vector<u8> text = in.Bytes(length);
  u8* block = new u8[text.size() + 1];  // exactly what the file held
  if (!text.empty()) std::memcpy(block, text.data(), text.size());

  std::memset(wordFilter.forbiddenWords, 0, MAX_FORBIDDEN_WORDS * FILTER_WORD_SIZE);
  std::memset(wordFilter.filterGroups, 0, MAX_FILTER_GROUPS * FILTER_WORD_SIZE);
  std::memset(wordFilter.blockedWords, 0, MAX_BLOCKED_WORDS * sizeof(BlockedWord));
  wordFilter.forbiddenCount = wordFilter.groupCount = wordFilter.blockedCount = 0;
  ParseWordFilterText(block, text.size());
  delete[] block;
  if (wordFilter.forbiddenCount > MAX_FORBIDDEN_WORDS || wordFilter.groupCount > MAX_FILTER_GROUPS ||
      wordFilter.blockedCount > MAX_BLOCKED_WORDS)
    __builtin_trap();
  for (u32 i = 0; i < wordFilter.blockedCount; ++i)
    if (wordFilter.blockedWords[i].group >= wordFilter.groupCount) __builtin_trap();

  for (int round = 0; round < 4 && in.Left(); ++round) {
    std::string query = in.Text(300);
    IsForbiddenQuery(query.c_str());
    FindBlockedQueryGroup(query.c_str());
    // As the lists show a received name: in a room of 261.
    char name[261];
    CopyText(name, sizeof name, query.c_str());
    size_t before = std::strlen(name);
    MaskForbiddenWords(name);
    MaskBlockedWords(name);
    if (std::strlen(name) != before) __builtin_trap();  // masking keeps the length
  }
  return 0;
}
