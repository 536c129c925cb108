// Small shared helpers: the log file, number and text formatting, file tests.
#pragma once
#include "client/engine/types.h"

const size_t THOUSANDS_TEXT_SIZE = 27;

void AppendLogLine(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatThousands(char* out, u64 value);
int DirectoryExists(const char* path);
int FileExists(const char* path);
void TrimSpaces(char* text);
void RemoveAllSpaces(char* text);
// A name from another user or a file that may become part of a local path: one
// component that Windows reads as it stands (IsSafeName, code page 949).
int IsPlainName(const char* name);
