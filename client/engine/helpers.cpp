// Log file, number and text helpers (CP949 texts, changed in place).
#include "client/engine/helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/engine/message_box.h"
#include "platform/windows_name.h"

void AppendLogLine(const char* path, const char* format, ...) {
  char line[MESSAGE_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  FormatBounded(line, sizeof line - 2, format, args);
  va_end(args);
  std::strcat(line, "\r\n");
  std::FILE* f = std::fopen(path, "ab");
  if (!f) return;
  std::fwrite(line, 1, std::strlen(line), f);
  std::fclose(f);
}

void FormatThousands(char* out, u64 value) {
  char digits[21];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  // digits holds the number reversed; write it with a comma every three digits.
  int len = n + (n - 1) / 3;
  out[len] = 0;
  int pos = len - 1;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % 3 == 0) out[pos--] = ',';
    out[pos--] = digits[i];
  }
}

void TrimSpaces(char* text) {
  size_t len = std::strlen(text);
  size_t lead = 0;
  while (lead < len && text[lead] == ' ') ++lead;
  if (lead) {
    std::memmove(text, text + lead, len - lead + 1);
    len -= lead;
  }
  while (len > 0 && text[len - 1] == ' ') {
    if (len == 1) {
      text[0] = 0;
      return;
    }
    if (static_cast<unsigned char>(text[len - 2]) < 0x80) {
      text[--len] = 0;
      continue;
    }
    // The byte before is a lead or trail byte: walk from the start to see whether
    // the space starts a character or ends a double-byte one.
    size_t i = 0;
    while (i < len - 1) i += (static_cast<unsigned char>(text[i]) >= 0x80) ? 2 : 1;
    if (i == len - 1) {
      text[--len] = 0;
    } else {
      return;
    }
  }
}

void RemoveAllSpaces(char* text) {
  char* w = text;
  for (const char* r = text; *r; ++r)
    if (*r != ' ') *w++ = *r;
  *w = 0;
}

int FileExists(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

int IsPlainName(const char* name) { return IsSafeName(name, NAME_CP949) ? 1 : 0; }
