// Shared pieces of the fuzz targets.
#include "fuzz/fuzz_common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// The gap from 0x5B to 0x60 holds the backslash (0x5C), so a separator never counts as a valid
// second byte.
bool IsTrail(unsigned char c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE); }

// Extensions and case do not hide a device: "nul .txt" is cut to "nul ", then "nul", and compared
// as "NUL". COM1 to COM9 and LPT1 to LPT9 match, but COM10 does not.
bool NamesDevice(const std::string& component) {
  // What comes before the first dot, trailing spaces dropped, in capitals.
  std::string stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

// Works in two passes: the first cuts the text into components and refuses bad characters and
// empty parts, the second judges each component's name. The first failure sets the reason and ends
// the check.
bool StaysInside(const std::string& relative, std::string* why, NameCoding coding) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  // Characters first: a lead byte and whatever follows it are one character.
  std::vector<std::string> components(1);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(relative.data());
  size_t n = relative.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (coding == NAME_UTF8 && c >= 0x80) {
      components.back() += static_cast<char>(c);
      continue;
    }
    if (IsLead(c)) {
      if (i + 1 >= n) return fail("half a double-byte character at the end");
      // Bytes 0x81 0x5C are refused here, so the backslash is neither swallowed by a character nor
      // taken as a separator.
      if (!IsTrail(s[i + 1])) return fail("a lead byte takes a byte that is no trail byte");
      components.back() += static_cast<char>(c);
      components.back() += static_cast<char>(s[++i]);
      continue;
    }
    if (c == 0) return fail("NUL inside the path");
    if (c == ':') return fail("':' names a drive or a stream");
    if (IsSeparator(c)) {
      // Refusing empty parts here leaves only the last component possibly empty: "a//b" fails,
      // while "a/b/" ends with an empty third one.
      if (components.back().empty()) return fail(i == 0 ? "leading separator" : "empty component");
      components.emplace_back();
      continue;
    }
    components.back() += static_cast<char>(c);
  }
  if (components.back().empty()) {
    if (components.size() == 1) return fail("nothing after the folder");
    components.pop_back();  // a directory's one trailing separator
  }
  for (const std::string& component : components) {
    // back() needs a non-empty component, which the first pass and the removal of the trailing one
    // guarantee.
    if (component.back() == '.' || component.back() == ' ') {
      // Windows drops them: "..." and ".. " are "..", "name." is "name".
      return fail("a component ends in a dot or a space");
    }
    if (component == "." || component == "..") return fail("a dot component");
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
