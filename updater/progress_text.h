// The texts and figures the download dialog shows: sizes, time, speed, estimate,
// progress position, and the installed file's path cut to fit.
#pragma once
#include <cstddef>
#include <cstdint>

// The estimated total time in ms from the package size T, elapsed time E (ms) and
// bytes received R: ((T >> 10) x (E / 100) / (R >> 10)) x 100, integer divisions,
// without overflow (saturating at the largest u32). 0 while R is below 1 KB.
std::uint32_t EstimateTotalTime(std::uint32_t total, std::uint32_t elapsed, std::uint32_t received);
// estimate - elapsed, or 0 when the estimate is smaller.
std::uint32_t RemainingTime(std::uint32_t estimate, std::uint32_t elapsed);
// done x 200 / total, without overflow, never above 200; 0 for a total of 0.
int ProgressPosition(std::uint64_t done, std::uint64_t total);

// "전송시간 : ..." in one of four forms by elapsed and remaining (ms).
void FormatTimeText(char* room, std::size_t size, std::uint32_t elapsed, std::uint32_t remaining);
// "전송속도 : %dKB/S" with received / elapsed (bytes per ms); elapsed 0 counts as 1.
void FormatSpeedText(char* room, std::size_t size, std::uint32_t received, std::uint32_t elapsed);
// "파일을 받는중...  (%d.%02d/%d.%02d MB)": whole MB, then the rest in units of 10240
// bytes, capped at 99.
void FormatReceivedText(char* room, std::size_t size, std::uint32_t received, std::uint32_t total);
// "파일을 받는중...  (0/%d.%02d MB)" for the dialog's first text.
void FormatStartText(char* room, std::size_t size, std::uint32_t total);

// Where the shown tail of a long path starts: the first character start (a byte of
// 0x80 or more leads a double-byte character) from which at most 44 bytes remain.
const char* ShownPathTail(const char* path);
// "설치파일 : %s" for a path under 45 bytes, else "설치파일 : ...%s" with its tail.
void FormatInstalledText(char* room, std::size_t size, const char* path);
