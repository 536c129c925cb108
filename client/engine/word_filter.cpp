// Word filter: loading, the two query tests and the two masking passes.
#include "client/engine/word_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/engine/arena.h"
#include "client/engine/message_box.h"
#include "client/engine/word_filter_key.h"

// Holds the filter's word tables and everything that works on them. LoadWordFilter must run first:
// it takes the tables from the arena, checks the stored file, unscrambles it and lets
// ParseWordFilterText fill them. The query tests and the masking passes then only read the tables.
// Filter words are stored upper-cased and without spaces, so each reader upper-cases a copy of its
// input before it compares.
WordFilterTables wordFilter;

static void UpperCaseBytes(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

static void StripSpaces(char* s) {
  // Works in place: the write position never gets ahead of the read position.
  char* w = s;
  for (const char* r = s; *r; ++r)
    if (*r != ' ') *w++ = *r;
  *w = 0;
}

// A word made only of '#' would match its own mask for ever.
static bool OnlyHashes(const char* s) {
  for (; *s; ++s)
    if (*s != '#') return false;
  return true;
}

// Normalises a raw line into a filter word (spaces stripped, upper-cased);
// false when it is empty, too long for its room, or only '#'.
static bool MakeWord(const char* raw, size_t len, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    if (raw[i] == ' ') continue;
    // Only characters other than spaces count towards the limit of 63. A refused word leaves its
    // slot empty, and the caller does not advance its count, so the next word reuses the slot.
    if (n + 1 >= FILTER_WORD_SIZE) {
      out[0] = 0;
      return false;
    }
    out[n++] = raw[i];
  }
  out[n] = 0;
  UpperCaseBytes(out);
  if (n == 0 || OnlyHashes(out)) {
    out[0] = 0;
    return false;
  }
  return true;
}

u32 SumStoredBytes(const u8* stored, size_t size) {
  u32 sum = 0;
  // Taken over the scrambled bytes, so the loader must call this before it applies the key.
  for (size_t i = 0; i < size; ++i) sum += stored[i];
  return sum;
}

// Fills the tables in one pass: forbidden words up to the first '#', then group headers, each
// followed by its blocked words. The lines "bad", "#G1" and "foo bar" give the forbidden word
// "BAD", group 0 named "G1" and the blocked word "FOOBAR" in group 0.
void ParseWordFilterText(const u8* text, size_t size) {
  const char* t = reinterpret_cast<const char*>(text);
  size_t pos = 0;
  bool section2 = false;
  bool groupKept = false;  // the last header found room in the group table
  u32 group = 0;

  auto addForbidden = [&](const char* raw, size_t len) {
    if (wordFilter.forbiddenCount >= MAX_FORBIDDEN_WORDS) return;
    if (MakeWord(raw, len, wordFilter.forbiddenWords[wordFilter.forbiddenCount])) ++wordFilter.forbiddenCount;
  };
  auto addHeader = [&](const char* raw, size_t len) {
    while (len > 0 && *raw == '#') ++raw, --len;
    // When the table is full the header is dropped, and groupKept makes addBlocked drop its words
    // too; otherwise they would join the previous group.
    groupKept = wordFilter.groupCount < MAX_FILTER_GROUPS;
    if (!groupKept) return;
    group = wordFilter.groupCount++;
    // Unlike a word, a group name keeps its case and spaces, and is cut to 63 bytes instead of
    // refused.
    size_t n = len < FILTER_WORD_SIZE - 1 ? len : FILTER_WORD_SIZE - 1;
    std::memcpy(wordFilter.filterGroups[group], raw, n);
    wordFilter.filterGroups[group][n] = 0;
  };
  auto addBlocked = [&](const char* raw, size_t len) {
    if (!groupKept || wordFilter.blockedCount >= MAX_BLOCKED_WORDS) return;
    BlockedWord& b = wordFilter.blockedWords[wordFilter.blockedCount];
    if (MakeWord(raw, len, b.word)) {
      b.group = static_cast<u16>(group);
      ++wordFilter.blockedCount;
    }
  };

  while (pos < size) {
    size_t start = pos;
    if (!section2) {
      while (pos < size && t[pos] != '\r' && t[pos] != '#') ++pos;
      if (pos > start) addForbidden(t + start, pos - start);
      // The '#' may stand inside a line: "abc#G1" gives the forbidden word "abc" and then the
      // header "G1". From here on there is no way back to the first section.
      if (pos < size && t[pos] == '#') {
        section2 = true;
        start = pos;
        while (pos < size && t[pos] != '\r') ++pos;
        addHeader(t + start, pos - start);
      }
    } else {
      while (pos < size && t[pos] != '\r') ++pos;
      if (pos > start) {
        if (t[start] == '#')
          addHeader(t + start, pos - start);
        else
          addBlocked(t + start, pos - start);
      }
    }
    // With a CR as the last byte, pos ends one past size; the loop condition still stops there.
    if (pos < size) pos += 2;  // the CR and the byte after it
  }
}

int LoadWordFilter(const char* fileName, Arena& pool) {
  wordFilter.forbiddenWords = static_cast<char(*)[FILTER_WORD_SIZE]>(pool.Alloc(MAX_FORBIDDEN_WORDS * FILTER_WORD_SIZE));
  wordFilter.filterGroups = static_cast<char(*)[FILTER_WORD_SIZE]>(pool.Alloc(MAX_FILTER_GROUPS * FILTER_WORD_SIZE));
  wordFilter.blockedWords = static_cast<BlockedWord*>(pool.Alloc(MAX_BLOCKED_WORDS * sizeof(BlockedWord)));
  // Cleared before the first possible failure, so after a failed load the tests and masks loop
  // over nothing and touch no table.
  wordFilter.forbiddenCount = wordFilter.groupCount = wordFilter.blockedCount = 0;
  if (!wordFilter.forbiddenWords || !wordFilter.filterGroups || !wordFilter.blockedWords) {
    ShowMessage("에러", "메모리가 모자랍니다.");
    return 0;
  }
  std::FILE* f = std::fopen(fileName, "rb");
  if (!f) {
    ShowMessage("에러", "%s파일이 없습니다. 재설치를 하세요", fileName);
    return 0;
  }
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size < 0 || size > static_cast<long>(WORD_FILTER_MAX)) {
    std::fclose(f);
    ShowMessage("에러", "%s 파일 오류입니다. 재설치를 하세요", fileName);
    return 0;
  }
  // An empty file asks for one byte, because malloc(0) may return null; the size test below
  // refuses the file anyway.
  u8* block = static_cast<u8*>(std::malloc(size ? size : 1));
  size_t got = block ? std::fread(block, 1, size, f) : 0;
  std::fclose(f);
  // The sum covers the stored bytes, so this test has to come before the XOR below changes them.
  if (size == 0 || !block || got != static_cast<size_t>(size) || SumStoredBytes(block, got) != WORD_FILTER_SUM) {
    std::free(block);
    ShowMessage("에러", "%s파일 오류입니다. 재설치를 하세요", fileName);
    return 0;
  }
  for (size_t i = 0; i < got; ++i) block[i] ^= static_cast<u8>(WORD_FILTER_KEY);
  ParseWordFilterText(block, got);
  std::free(block);
  return 1;
}

static void UpperCopy(const char* query, char* out, size_t room) {
  CopyText(out, room, query);
  UpperCaseBytes(out);
}

int IsForbiddenQuery(const char* query) {
  // A query over 126 bytes counts as forbidden without a look at the words, which also guarantees
  // that the copy holds the whole query.
  if (std::strlen(query) > QUERY_FILTER_MAX) return 1;
  char copy[QUERY_FILTER_MAX + 1];
  UpperCopy(query, copy, sizeof copy);
  for (u32 i = 0; i < wordFilter.forbiddenCount; ++i)
    if (std::strstr(copy, wordFilter.forbiddenWords[i])) return 1;
  return 0;
}

// Returns the group name of the first blocked word equal to the whole upper-cased query, or null
// when none is or the query is over 126 bytes. The pointer leads into the filter's own table, so
// the caller must not free it.
const char* FindBlockedQueryGroup(const char* query) {
  if (std::strlen(query) > QUERY_FILTER_MAX) return nullptr;
  char copy[QUERY_FILTER_MAX + 1];
  UpperCopy(query, copy, sizeof copy);
  for (u32 i = 0; i < wordFilter.blockedCount; ++i)
    if (!std::strcmp(copy, wordFilter.blockedWords[i].word)) {
      u16 g = wordFilter.blockedWords[i].group;
      return g < wordFilter.groupCount ? wordFilter.filterGroups[g] : nullptr;
    }
  return nullptr;
}

// One word list over a text: passes until no word matches or nothing changes.
template <typename WordAt>
static void MaskWords(char* text, u32 count, WordAt wordAt) {
  // Characters are overwritten one for one, so the length holds for all passes. A pass that leads
  // to another has turned at least one character into '#', so textLen + 1 passes suffice.
  const size_t textLen = std::strlen(text);
  for (size_t pass = 0; pass <= textLen; ++pass) {
    char copy[1024];
    // The copy is made once per pass and masks at most one hit of each word. For the word "BAD",
    // "b a d bad" becomes "# # # bad" in the first pass and "# # # ###" in the second.
    CopyText(copy, sizeof copy, text);
    StripSpaces(copy);
    UpperCaseBytes(copy);
    bool matched = false, changed = false;
    for (u32 w = 0; w < count; ++w) {
      const char* word = wordAt(w);
      const char* hit = std::strstr(copy, word);
      if (!hit) continue;
      matched = true;
      size_t k = static_cast<size_t>(hit - copy);
      size_t n = std::strlen(word);
      size_t i = 0;
      // Finds the hit's place in the original text: k counts characters without spaces, so spaces
      // are passed over uncounted.
      for (size_t seen = 0; text[i] && seen < k; ++i)
        if (text[i] != ' ') ++seen;
      for (; text[i] && n > 0; ++i) {
        // Spaces within a hit survive, so the text keeps its layout.
        if (text[i] == ' ') continue;
        if (text[i] != '#') changed = true;
        text[i] = '#';
        --n;
      }
    }
    if (!matched || !changed) return;
  }
}

void MaskForbiddenWords(char* text) {
  // The accessor lets one template serve both tables, whose entries differ in layout.
  MaskWords(text, wordFilter.forbiddenCount, [](u32 i) -> const char* { return wordFilter.forbiddenWords[i]; });
}

void MaskBlockedWords(char* text) {
  MaskWords(text, wordFilter.blockedCount, [](u32 i) -> const char* { return wordFilter.blockedWords[i].word; });
}
