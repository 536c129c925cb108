// Basic integer names and the fixed text rooms shared by every engine area.
// Plain C++: no Win32 header, so decoders that include it also build natively.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

// A user id and its NUL: ids in lists and records hold at most 12 characters,
// the login id and password up to 13.
const size_t USER_ID_SIZE = 14;
typedef char UserId[USER_ID_SIZE];

const u32 NONE_INDEX = 0xFFFF;

// Copies at most room-1 bytes of src and always terminates dst.
inline void CopyText(char* dst, size_t room, const char* src) {
  if (room == 0) return;
  size_t i = 0;
  if (src)
    for (; i + 1 < room && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

template <size_t N>
inline void CopyText(char (&dst)[N], const char* src) { CopyText(dst, N, src); }
