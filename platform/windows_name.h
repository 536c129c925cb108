// Whether a received name can stand as one component of a Windows path, read the
// way Windows reads it: no device name, no trailing dot or space, no reserved byte,
// and (for code-page text) whole double-byte characters only.
#pragma once
#include <cstddef>

enum NameCoding {
  NAME_CP949 = 0,  // the ANSI code page the client runs under
  NAME_UTF8 = 1,   // archive names flagged as UTF-8
};

// True when the n bytes at p are one safe path component: not empty, not "." or
// "..", no byte below 32, none of <>:"/\|?*, not ending in '.' or ' ', not a device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an
// extension, any case), and well-formed text in the given coding.
bool IsSafeNameComponent(const char* p, std::size_t n, NameCoding coding = NAME_CP949);

// The same for a NUL-terminated name.
bool IsSafeName(const char* name, NameCoding coding = NAME_CP949);

// Case-insensitive comparison of two names as the file system compares them:
// ASCII letters fold, the bytes of double-byte characters compare as they are.
bool SameFileName(const char* a, const char* b);
