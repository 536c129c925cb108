// The word-filter file's scrambling key and expected byte sum. The program and
// tools/make_word_filter.py (which reads this header) must agree on both.
#pragma once

#define WORD_FILTER_KEY 0xF2u
// Sum of all stored bytes modulo 2^32. Above what the largest tables can sum to,
// below what 102400 bytes can reach, so every valid file is padded to it.
#define WORD_FILTER_SUM 0x01200000u
