// The one rule for names that become Windows paths, shared by the client and the
// updater.
#include "platform/windows_name.h"

#include <cstring>

namespace {

// Decides whether a name can be one component of a Windows path, and compares names without regard
// to ASCII case. IsSafeNameComponent tests in turn for dot names, reserved bytes, a bad last byte,
// broken coding and device names, and the first hit refuses the name. Upper folds only a to z, so
// the result does not depend on the locale.
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool IsLeadCp949(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailCp949(unsigned char c) {
  return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE);
}

bool WholeCp949(const unsigned char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < 0x80) continue;
    // A lead byte must have its trail byte inside the name. Trail bytes may be ASCII letters, so
    // B0 41 is one character, while B0 at the end is refused.
    if (!IsLeadCp949(s[i]) || i + 1 >= n || !IsTrailCp949(s[i + 1])) return false;
    ++i;
  }
  return true;
}

bool WholeUtf8(const unsigned char* s, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    unsigned char c = s[i];
    std::size_t len;
    unsigned long cp;
    if (c < 0x80) { ++i; continue; }
    // C0 and C1 could only start overlong forms, so they are refused outright.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

bool IsDeviceName(const unsigned char* s, std::size_t n) {
  // The device part is what comes before the first dot, without trailing spaces.
  std::size_t stem = 0;
  while (stem < n && s[stem] != '.') ++stem;
  while (stem > 0 && s[stem - 1] == ' ') --stem;
  char up[8];
  // The shortest device name has 3 characters and the longest, CONOUT$, has 7, which with the
  // terminator just fills up[8]. "con .txt" has the stem "con" and is refused.
  if (stem < 3 || stem > 7) return false;
  for (std::size_t i = 0; i < stem; ++i) up[i] = static_cast<char>(Upper(s[i]));
  up[stem] = 0;
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kFixed)
    if (std::strcmp(up, d) == 0) return true;
  if (stem == 4 && (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) &&
      up[3] >= '1' && up[3] <= '9')
    return true;
  return false;
}

}  // namespace

bool IsSafeNameComponent(const char* p, std::size_t n, NameCoding coding) {
  if (!p || n == 0) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  if ((n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c < 32 || std::strchr("<>:\"/\\|?*", c)) return false;
  }
  if (s[n - 1] == '.' || s[n - 1] == ' ') return false;
  if (coding == NAME_UTF8 ? !WholeUtf8(s, n) : !WholeCp949(s, n)) return false;
  return !IsDeviceName(s, n);
}

bool IsSafeName(const char* name, NameCoding coding) {
  return name && IsSafeNameComponent(name, std::strlen(name), coding);
}

bool SameFileName(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *y) {
    // Bytes of a double-byte character are not folded: a trail byte can equal an ASCII letter, so
    // B0 41 and B0 61 are two different names.
    if (*x >= 0x80 && x[1] && *x == *y) {
      // A double-byte character: both bytes as they are.
      if (x[1] != y[1]) return false;
      x += 2;
      y += 2;
      continue;
    }
    if (Upper(*x) != Upper(*y)) return false;
    ++x;
    ++y;
  }
  return *x == *y;
}
