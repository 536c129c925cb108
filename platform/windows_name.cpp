// The one rule for names that become Windows paths, shared by the client and the
// updater.
#include "platform/windows_name.h"

#include <cstring>

#include "platform/cp949_table.h"

namespace {

// Decides whether a name can be one component of a Windows path, and compares names without regard
// to ASCII case. IsSafeNameComponent tests in turn for dot names, reserved bytes, a bad last byte,
// broken coding and device names, and the first hit refuses the name. Upper folds only a to z, so
// the result does not depend on the locale.
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool IsLeadCp949(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Only the pairs the code page defines: Windows reads any other as '?'.
bool IsPairCp949(unsigned char lead, unsigned char trail) {
  return IsLeadCp949(lead) && (kCp949Pairs[lead - 0x81][trail >> 3] >> (trail & 7) & 1);
}

bool WholeCp949(const unsigned char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < 0x80) continue;
    if (i + 1 >= n || !IsPairCp949(s[i], s[i + 1])) return false;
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

// A superscript one, two or three: Windows takes them as the digit of COM and LPT.
bool IsSuperscriptDigit(const unsigned char* s, NameCoding coding) {
  const unsigned code = s[0] << 8 | s[1];
  if (coding == NAME_UTF8) return code == 0xC2B9 || code == 0xC2B2 || code == 0xC2B3;
  for (unsigned short superscript : kCp949Superscripts)
    if (code == superscript) return true;
  return false;
}

bool IsDeviceName(const unsigned char* s, std::size_t n, NameCoding coding) {
  // The device part is what comes before the first dot, without trailing spaces.
  std::size_t stem = 0;
  while (stem < n && s[stem] != '.') ++stem;
  while (stem > 0 && s[stem - 1] == ' ') --stem;
  char up[8];
  if (stem < 3 || stem > 7) return false;
  for (std::size_t i = 0; i < stem; ++i) up[i] = static_cast<char>(Upper(s[i]));
  up[stem] = 0;
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kFixed)
    if (std::strcmp(up, d) == 0) return true;
  if (std::memcmp(up, "COM", 3) != 0 && std::memcmp(up, "LPT", 3) != 0) return false;
  // COM0-COM9 and LPT0-LPT9, and the same with a superscript digit.
  if (stem == 4) return up[3] >= '0' && up[3] <= '9';
  return stem == 5 && IsSuperscriptDigit(s + 3, coding);
}

// The character that stands for the letter-case class of the one at s (one byte, or
// a pair lead << 8 | trail), as the file system folds names; *length takes its bytes.
unsigned FoldedChar(const unsigned char* s, std::size_t* length) {
  if (*s >= 0x80 && s[1]) {
    *length = 2;
    const unsigned pair = s[0] << 8 | s[1];
    std::size_t low = 0, high = sizeof kCp949Fold / sizeof kCp949Fold[0];
    while (low < high) {
      std::size_t mid = (low + high) / 2;
      if (kCp949Fold[mid][0] == pair) return kCp949Fold[mid][1];
      if (kCp949Fold[mid][0] < pair) low = mid + 1;
      else high = mid;
    }
    return pair;
  }
  *length = 1;
  return Upper(*s);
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
  return !IsDeviceName(s, n, coding);
}

bool IsSafeName(const char* name, NameCoding coding) {
  return name && IsSafeNameComponent(name, std::strlen(name), coding);
}

bool SameFileName(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *y) {
    std::size_t xn, yn;
    if (FoldedChar(x, &xn) != FoldedChar(y, &yn)) return false;
    x += xn;
    y += yn;
  }
  return *x == *y;
}
