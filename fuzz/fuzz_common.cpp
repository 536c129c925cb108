// Shared pieces of the fuzz targets.
#include "fuzz/fuzz_common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/message_box.h"
#include "client/engine/session.h"
#include "client/engine/tables.h"

// Some targets work in a folder of their own: the paths of the command line are
// made absolute first, so that corpus folders and artifacts named relatively still
// resolve after the change of directory.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> kept;
  // argv will point into these strings, so the vector must not reallocate: moving a short string
  // moves its characters too. It is static because the pointers are used after this function
  // returns.
  kept.reserve(*argc);
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    std::string flag;
    for (const char* f : {"-artifact_prefix=", "-exact_artifact_path="})
      if (arg.compare(0, std::strlen(f), f) == 0) flag = f;
    // Rewrites plain paths and the two flags that carry one; other options stay as they are. In
    // /work, "-artifact_prefix=out/" becomes "-artifact_prefix=/work/out/", while "-runs=10" is
    // untouched.
    if (!flag.empty() || arg.empty() || arg[0] != '-') {
      std::string path = arg.substr(flag.size());
      bool folder = !path.empty() && path.back() == '/';
      path = std::filesystem::absolute(path).string();
      // The prefix is joined to the artifact's name as plain text, so losing the slash would
      // change the folder into part of a file name.
      if (folder && path.back() != '/') path += '/';
      kept.push_back(flag + path);
      (*argv)[i] = &kept.back()[0];
    }
  }
  return 0;
}

std::vector<std::vector<u8>> SplitPackets(const u8* data, size_t size) {
  std::vector<std::vector<u8>> out;
  size_t at = 0;
  // at never passes size, because a length beyond the remaining bytes ends the loop, so this
  // subtraction cannot wrap.
  while (size - at >= 6) {
    u16 magic = static_cast<u16>(data[at] | data[at + 1] << 8);
    u16 length = static_cast<u16>(data[at + 2] | data[at + 3] << 8);
    // The length counts the six-byte head, so a smaller one is broken; refusing it also keeps a
    // length of 0 from looping forever. Bytes 1F 2F 06 00 begin the shortest packet accepted.
    if (magic != 0x2F1F || length < 6 || length > size - at) break;
    out.emplace_back(data + at, data + at + length);
    at += length;
  }
  return out;
}

static std::string ownFolder;
// Only the first call uses name; later calls return the same folder whatever they pass.
const std::string& EnterOwnFolder(const char* name) {
  if (ownFolder.empty()) {
    namespace fs = std::filesystem;
    std::string leaf = "pindo-fuzz-" + std::string(name) + "-" + std::to_string(getpid());
    ownFolder = (fs::temp_directory_path() / leaf).string();
    fs::create_directories(ownFolder);
    fs::current_path(ownFolder);
    std::atexit([] { fs::remove_all(ownFolder); });
  }
  return ownFolder;
}

int fuzzBoxCount = 0;
// Answers yes to every question, so the engine goes on down the confirmed path without waiting for
// a user.
static int CountBox(void*, const char*, const char*, unsigned) {
  ++fuzzBoxCount;
  return ANSWER_YES;
}
void QuietMessageBoxes() { messageBoxHook = CountBox; }

static Arena fuzzPool;
void StartEngine() {
  QuietMessageBoxes();
  // One block for the whole run, carved afresh (and zero-filled) for every input.
  if (!fuzzPool.held && !fuzzPool.Reserve(ARENA_SIZE)) std::abort();
  fuzzPool.next = fuzzPool.base;
  fuzzPool.used = 0;
  if (!AllocSessionRecord(fuzzPool) || !AllocTables(fuzzPool)) std::abort();
}
// The pool's block stays held for the next StartEngine, which rewinds it; only the tables and the
// session pointer are given up here.
void FreeEngine() {
  FreeTables(0);
  session = nullptr;
}

namespace {

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/'; }

// Code page 949 as Wine itself reads it: its own table file (c_949.nls), whose layout
// is the code-page table of Windows: a header of 13 words (code page, maximum
// character size, default characters, lead-byte ranges), the single-byte table of
// 256 words after one word of size, an optional glyph table, then the double-byte
// part: a flag word and 256 offsets, one per lead byte, to its 256-word table.
// A byte or pair that maps to the default character is no character of the page.
struct CodePageTable {
  std::vector<uint16_t> words;
  size_t single = 0, offsets = 0;
  uint16_t unknown = 0;
  bool IsLead(unsigned char b) const { return words[offsets + b] != 0; }
  uint16_t Single(unsigned char b) const { return words[single + b]; }
  uint16_t Pair(unsigned char lead, unsigned char trail) const {
    return words[offsets + words[offsets + lead] + trail];
  }
};

const CodePageTable& Cp949() {
  static CodePageTable table = [] {
    const char* path = std::getenv("PINDO_CP949_NLS");
    if (!path) path = "/usr/share/wine/nls/c_949.nls";
    CodePageTable t;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
      std::fprintf(stderr, "cannot read the code page table %s (PINDO_CP949_NLS names another)\n", path);
      std::abort();
    }
    unsigned char pair[2];
    while (std::fread(pair, 1, 2, f) == 2) t.words.push_back(static_cast<uint16_t>(pair[0] | pair[1] << 8));
    std::fclose(f);
    auto fail = [] {
      std::fprintf(stderr, "the code page table is not one of code page 949 with double-byte characters\n");
      std::abort();
    };
    if (t.words.size() < 13 || t.words[1] != 949 || t.words[2] != 2) fail();
    t.unknown = t.words[4];
    size_t at = t.words[0] + 1;
    t.single = at;
    at += 256;
    if (at >= t.words.size()) fail();
    if (t.words[at++]) at += 256;  // glyphs
    if (at >= t.words.size() || t.words[at] == 0) fail();
    t.offsets = at + 1;
    if (t.offsets + 256 > t.words.size()) fail();
    for (unsigned b = 0; b < 256; ++b)
      if (t.words[t.offsets + b] && t.offsets + t.words[t.offsets + b] + 256 > t.words.size()) fail();
    return t;
  }();
  return table;
}

// The characters of a name, as Windows reads its bytes; false (with the reason) when
// some bytes are no character at all.
bool Decode(const std::string& bytes, NameCoding coding, std::u32string* out, std::string* why) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out->push_back(c);
      ++i;
      continue;
    }
    if (coding == NAME_UTF8) {
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      if (len == 0 || i + len > n) return *why = "a broken UTF-8 sequence", false;
      char32_t cp = c & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return *why = "a broken UTF-8 sequence", false;
        cp = cp << 6 | (s[i + k] & 0x3F);
      }
      static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return *why = "an overlong or impossible UTF-8 sequence", false;
      out->push_back(cp);
      i += len;
      continue;
    }
    const CodePageTable& t = Cp949();
    if (t.IsLead(c)) {
      if (i + 1 >= n) return *why = "half a double-byte character at the end", false;
      uint16_t w = t.Pair(c, s[i + 1]);
      if (w == t.unknown) return *why = "a byte pair that is no character of the code page", false;
      out->push_back(w);
      i += 2;
      continue;
    }
    uint16_t w = t.Single(c);
    if (w == t.unknown) return *why = "a byte that is no character of the code page", false;
    out->push_back(w);
    ++i;
  }
  return true;
}

char32_t UpperAscii(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Windows's documented reserved names: CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 and
// COM or LPT with a superscript one, two or three, alone or before an extension;
// and the console's CONIN$ and CONOUT$.
bool NamesDevice(const std::u32string& component) {
  std::u32string stem = component.substr(0, component.find(U'.'));
  while (!stem.empty() && stem.back() == U' ') stem.pop_back();
  for (char32_t& c : stem) c = UpperAscii(c);
  for (const char32_t* d : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"})
    if (stem == d) return true;
  if (stem.size() != 4 || (stem.compare(0, 3, U"COM") != 0 && stem.compare(0, 3, U"LPT") != 0)) return false;
  char32_t digit = stem[3];
  return (digit >= U'0' && digit <= U'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool StaysInside(const std::string& relative, std::string* why, NameCoding coding) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  std::u32string text;
  std::string reason;
  if (!Decode(relative, coding, &text, &reason)) return fail(reason.c_str());
  std::vector<std::u32string> components(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == 0) return fail("NUL inside the path");
    if (c < 0x20) return fail("a control character");
    if (c == U':') return fail("':' names a drive or a stream");
    if (c == U'<' || c == U'>' || c == U'"' || c == U'|' || c == U'?' || c == U'*')
      return fail("a character Windows keeps out of names");
    if (c == U'\\' || c == U'/') {
      if (components.back().empty()) return fail(i == 0 ? "leading separator" : "empty component");
      components.emplace_back();
      continue;
    }
    components.back() += c;
  }
  if (components.back().empty()) {
    if (components.size() == 1) return fail("nothing after the folder");
    components.pop_back();  // a directory's one trailing separator
  }
  for (const std::u32string& component : components) {
    if (component.back() == U'.' || component.back() == U' ') {
      // Windows drops them: "..." and ".. " are "..", "name." is "name".
      return fail("a component ends in a dot or a space");
    }
    if (component == U"." || component == U"..") return fail("a dot component");
    if (NamesDevice(component)) return fail("a device name");
  }
  return true;
}

void AssertInside(const char* what, const std::string& folder, const std::string& path,
                  NameCoding coding) {
  std::string why;
  // The separator must follow the folder directly, or "down2/x" would pass as lying inside "down".
  // The size test comes first so that the index exists.
  bool prefixed = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                  IsSeparator(static_cast<unsigned char>(path[folder.size()]));
  if (!prefixed) why = "the path does not begin with the folder and a separator";
  if (prefixed && StaysInside(path.substr(folder.size() + 1), &why, coding)) return;
  std::fprintf(stderr, "%s: \"%s\" leaves \"%s\": %s\n", what, path.c_str(), folder.c_str(), why.c_str());
  std::abort();
}
