// Writes platform/cp949_table.h from what Windows itself does with code page 949:
// which double-byte pairs MultiByteToWideChar takes as characters, which names
// the file system opens as one (letter case), and how the superscript digits are
// spelled. Run under Wine by tools/make_cp949_table; the output goes to stdout.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const UINT kPage = 949;

// The one character of a double-byte pair, or 0 when the pair is none.
WCHAR PairChar(unsigned lead, unsigned trail) {
  char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  WCHAR out[4];
  int n = MultiByteToWideChar(kPage, MB_ERR_INVALID_CHARS, bytes, 2, out, 4);
  return n == 1 ? out[0] : 0;
}

std::wstring Wide(const std::string& bytes) {
  WCHAR out[16];
  int n = MultiByteToWideChar(kPage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out, 16);
  return n > 0 ? std::wstring(out, n) : std::wstring();
}

std::string Narrow(const std::wstring& text) {
  char out[16];
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(kPage, 0, text.data(), static_cast<int>(text.size()), out, sizeof out, nullptr, &lossy);
  return n > 0 && !lossy ? std::string(out, n) : std::string();
}

unsigned Code(const std::string& c) {
  return c.size() == 1 ? static_cast<unsigned char>(c[0])
                       : static_cast<unsigned char>(c[0]) << 8 | static_cast<unsigned char>(c[1]);
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);

  // Every character a one-character file name can hold: the printable ASCII bytes
  // Windows allows in a name, then every defined pair.
  std::vector<std::string> chars;
  for (unsigned c = 0x21; c < 0x7F; ++c)
    if (!std::strchr("<>:\"/\\|?*.", static_cast<int>(c))) chars.push_back(std::string(1, static_cast<char>(c)));
  unsigned char defined[126][32] = {};
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0; trail <= 0xFF; ++trail)
      if (PairChar(lead, trail)) {
        defined[lead - 0x81][trail >> 3] |= static_cast<unsigned char>(1u << (trail & 7));
        chars.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      }

  // Letter case as the file system sees it: each character is made as a file in an
  // empty folder; a name that already exists opens as the earlier one found there.
  WCHAR temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"cp949-case-" + std::to_wstring(GetCurrentProcessId());
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return 2;
  std::map<unsigned, unsigned> fold;  // character -> the class's first character
  std::vector<std::wstring> made;
  for (const std::string& c : chars) {
    std::wstring path = folder + L"\\" + Wide(c);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      made.push_back(path);
      continue;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return 3;
    WIN32_FIND_DATAW found;
    HANDLE f = FindFirstFileW(path.c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) return 4;
    FindClose(f);
    std::string other = Narrow(found.cFileName);
    if (other.empty() || other == c) return 5;
    fold[Code(c)] = Code(other);  // a file made before: the first of its class
  }
  for (const std::wstring& path : made) DeleteFileW(path.c_str());
  RemoveDirectoryW(folder.c_str());

  std::printf(
      "// Code page 949 as Windows reads it. Made under Wine by tools/make_cp949_table\n"
      "// (MultiByteToWideChar with MB_ERR_INVALID_CHARS, and names made and opened in\n"
      "// a folder); do not edit.\n"
      "#pragma once\n\n"
      "// kCp949Pairs[lead - 0x81]: bit (trail & 7) of byte (trail >> 3) is set when the\n"
      "// pair lead, trail is a character.\n"
      "static const unsigned char kCp949Pairs[126][32] = {\n");
  for (int lead = 0; lead < 126; ++lead) {
    std::printf("    {");
    for (int k = 0; k < 32; ++k) std::printf("0x%02X%s", defined[lead][k], k == 31 ? "" : ",");
    std::printf("},  // %02X\n", lead + 0x81);
  }
  std::printf("};\n\n");

  // Only pairs with a case partner are listed, ASCII letters being plain.
  std::printf(
      "// Characters that the file system opens as another one of their letter case:\n"
      "// a pair (lead << 8 | trail) and the first character of its class (a pair, or\n"
      "// an ASCII byte), sorted by the pair.\n"
      "static const unsigned short kCp949Fold[][2] = {\n");
  int listed = 0;
  for (const auto& entry : fold) {
    if (entry.first < 0x100) {
      if (!(entry.first >= 'a' && entry.first <= 'z' && entry.second == entry.first - 32)) return 6;
      continue;
    }
    std::printf("%s{0x%04X, 0x%04X},", listed % 4 ? " " : "    ", entry.first, entry.second);
    if (++listed % 4 == 0) std::printf("\n");
  }
  if (listed % 4) std::printf("\n");
  std::printf("};\n\n");

  // The superscript digits one, two and three in the code page.
  std::printf("// The superscript digits one, two and three, as pairs.\n"
              "static const unsigned short kCp949Superscripts[3] = {");
  const WCHAR supers[3] = {0x00B9, 0x00B2, 0x00B3};
  for (int k = 0; k < 3; ++k) {
    std::string s = Narrow(std::wstring(1, supers[k]));
    if (s.size() != 2) return 7;
    std::printf("0x%04X%s", Code(s), k == 2 ? "};\n" : ", ");
  }
  return 0;
}
