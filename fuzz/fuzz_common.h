// Shared pieces of the fuzz targets: a reader over the input, the engine's pool, and
// the check that a built path stays inside its folder as Windows reads it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/engine/types.h"
#include "platform/windows_name.h"

// Takes the fuzzer's bytes piece by piece; past the end everything reads as zero.
struct FuzzInput {
  const u8* data;
  size_t size;
  size_t at = 0;
  FuzzInput(const u8* d, size_t n) : data(d), size(n) {}
  size_t Left() const { return size - at; }
  u8 Byte() { return at < size ? data[at++] : 0; }
  u16 U16() {
    u16 lo = Byte();
    return static_cast<u16>(lo | Byte() << 8);
  }
  u32 U32() {
    u32 lo = U16();
    return lo | static_cast<u32>(U16()) << 16;
  }
  // Up to n bytes (fewer at the end).
  std::vector<u8> Bytes(size_t n) {
    if (n > Left()) n = Left();
    std::vector<u8> out(data + at, data + at + n);
    at += n;
    return out;
  }
  std::vector<u8> Rest() { return Bytes(Left()); }
  // A text up to the next NUL (or the end), without the NUL; at most max bytes kept.
  std::string Text(size_t max) {
    std::string s;
    while (at < size && data[at] != 0) {
      if (s.size() < max) s += static_cast<char>(data[at]);
      ++at;
    }
    if (at < size) ++at;
    return s;
  }
};

// Splits a stream of packets as the wire frames them (magic, u16 length, kind):
// whole packets in order; stops at the first head that is short or broken.
std::vector<std::vector<u8>> SplitPackets(const u8* data, size_t size);

// A folder of this process's own under the temporary folder ("pindo-fuzz-<name>-<pid>"),
// made once, made the current directory, and removed at exit; its path.
const std::string& EnterOwnFolder(const char* name);

// Every message box goes to a counter instead of the screen (installed once).
void QuietMessageBoxes();
extern int fuzzBoxCount;

// The engine's tables from a fresh 16 MB pool, as at start-up; FreeEngine ends them.
void StartEngine();
void FreeEngine();

// The relative part of a built path (what follows the folder and its separator),
// read as Windows reads it, by nothing of the name rule's own: the bytes become
// characters by the code page's own table (Wine's c_949.nls; PINDO_CP949_NLS names
// another copy), or as UTF-8 for a path of UTF-8 text (archive names so flagged,
// written through the wide calls); both separators split; trailing dots and spaces
// of a component are dropped, ':' names a drive or a stream, and the reserved names
// Windows documents (CON, NUL, COM0-9, LPT with a superscript digit...) name
// devices. True when every byte is part of a character and every component is an
// ordinary name of its own: the path then names something inside the folder and
// nothing else. `why` says what failed.
bool StaysInside(const std::string& relative, std::string* why = nullptr, NameCoding coding = NAME_CP949);

// Aborts with the path and the reason when a path built under folder does not stay
// inside it (folder must be a prefix followed by one separator).
void AssertInside(const char* what, const std::string& folder, const std::string& path,
                  NameCoding coding = NAME_CP949);
