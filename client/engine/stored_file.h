// Files the client keeps between runs, written so that a crash while writing leaves
// the old file or the new one whole: the new bytes go beside the file, are flushed
// to the disk, and then take the file's place in one step.
#pragma once
#include <cstdio>

// Pushes what the stream holds through to the disk: 1 when every step succeeded.
int FlushStoredFile(std::FILE* f);
// Puts `from` in the place of `to` in one step (replacing it); 1 on success.
int ReplaceStoredFile(const char* from, const char* to);
