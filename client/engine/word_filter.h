// The word filter: forbidden search words and named groups of blocked words,
// loaded once from the scrambled, checksummed file "Pindos.dat".
#pragma once
#include "client/engine/types.h"

class Arena;

const u32 WORD_FILTER_MAX = 102400;
const u32 QUERY_FILTER_MAX = 126;
const u32 MAX_FORBIDDEN_WORDS = 64;
const u32 MAX_FILTER_GROUPS = 64;
const u32 MAX_BLOCKED_WORDS = 1024;
const u32 FILTER_WORD_SIZE = 64;

struct BlockedWord {
  u16 group;
  char word[FILTER_WORD_SIZE];
};
static_assert(sizeof(BlockedWord) == 66, "BlockedWord is 66 bytes");

struct WordFilterTables {
  char (*forbiddenWords)[FILTER_WORD_SIZE];
  char (*filterGroups)[FILTER_WORD_SIZE];
  BlockedWord* blockedWords;
  u32 forbiddenCount;
  u32 groupCount;
  u32 blockedCount;
};
extern WordFilterTables wordFilter;

int LoadWordFilter(const char* fileName, Arena& pool);
int IsForbiddenQuery(const char* query);
const char* FindBlockedQueryGroup(const char* query);
void MaskForbiddenWords(char* text);
void MaskBlockedWords(char* text);

// Fills the tables (already taken and emptied) from the unscrambled text.
void ParseWordFilterText(const u8* text, size_t size);
// The 32-bit sum of stored bytes that the file must carry.
u32 SumStoredBytes(const u8* stored, size_t size);
