// Whether a received name can stand as one component of a Windows path, read the
// way Windows reads it: no device name, no trailing dot or space, no reserved byte,
// and (for code-page text) only characters the code page defines.
#pragma once
#include <cstddef>

enum NameCoding {
  NAME_CP949 = 0,  // the ANSI code page the client runs under
  NAME_UTF8 = 1,   // archive names flagged as UTF-8
};

// True when the n bytes at p are one safe path component: not empty, not "." or
// "..", no byte below 32, none of <>:"/\|?*, not ending in '.' or ' ', not a device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT with a superscript 1, 2 or
// 3, CONIN$, CONOUT$, with or without an extension, any case), and well-formed text
// in the given coding: for code page 949 every byte of 0x80 or more is part of a
// pair the code page defines (platform/cp949_table.h, made under Wine).
bool IsSafeNameComponent(const char* p, std::size_t n, NameCoding coding = NAME_CP949);

// The same for a NUL-terminated name.
bool IsSafeName(const char* name, NameCoding coding = NAME_CP949);

// Case-insensitive comparison of two code-page names as the file system compares
// them: ASCII letters fold, and so do the double-byte letters that have a case
// (full-width Latin, Greek, Cyrillic, Roman numerals, Latin letters such as AE);
// other characters compare as they are.
bool SameFileName(const char* a, const char* b);
