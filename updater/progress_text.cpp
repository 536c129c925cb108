// The download dialog's texts and figures.
#include "updater/progress_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Counts bytes, not characters, and leaves out the three dots put before a cut path.
constexpr std::size_t kTailBytes = 44;

unsigned Whole(std::uint32_t bytes) { return bytes >> 20; }
// The rest past the whole megabytes in units of 10240 bytes, shown as two digits:
// it reaches 102, so it is capped at 99 (3,239,539 bytes: 3.09).
unsigned Hundredths(std::uint32_t bytes) {
  unsigned rest = (bytes & 0xFFFFF) / 10240;
  return rest > 99 ? 99 : rest;
}

}  // namespace

std::uint32_t EstimateTotalTime(std::uint32_t total, std::uint32_t elapsed, std::uint32_t received) {
  std::uint64_t kilobytes = received >> 10;
  // Less than one whole kilobyte would make the division below divide by zero.
  if (kilobytes == 0) return 0;
  // Multiplying before dividing keeps precision, and 64 bits hold the product. For 10 MB in total
  // with 2 MB received after 5000 ms: 10240 * 50 / 2048 = 250, times 100 gives 25000 ms.
  std::uint64_t estimate = static_cast<std::uint64_t>(total >> 10) * (elapsed / 100) / kilobytes * 100;
  return estimate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(estimate);
}

std::uint32_t RemainingTime(std::uint32_t estimate, std::uint32_t elapsed) {
  // The estimate is rounded down and can fall behind the clock; the unsigned difference would then
  // wrap to a huge time.
  return estimate < elapsed ? 0 : estimate - elapsed;
}

int ProgressPosition(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return 200;
  // With 3 of 8 done this gives 75.
  return static_cast<int>(done * 200 / total);
}

void FormatTimeText(char* room, std::size_t size, std::uint32_t elapsed, std::uint32_t remaining) {
  // 125000 ms splits into 2 minutes and 5 seconds; the part of a second is dropped.
  unsigned em = elapsed / 60000, es = (elapsed / 1000) % 60;
  unsigned rm = remaining / 60000, rs = (remaining / 1000) % 60;
  if (elapsed >= 60000 && remaining >= 60000)
    std::snprintf(room, size, "전송시간 : %u분 %u초     (%u분 %u초 남음)", em, es, rm, rs);
  else if (elapsed >= 60000)
    std::snprintf(room, size, "전송시간 : %u분 %u초     (%u초 남음)", em, es, remaining / 1000);
  else if (remaining >= 60000)
    std::snprintf(room, size, "전송시간 : %u초     (%u분 %u초 남음)", elapsed / 1000, rm, rs);
  else
    std::snprintf(room, size, "전송시간 : %u초     (%u초 남음)", elapsed / 1000, remaining / 1000);
}

void FormatSpeedText(char* room, std::size_t size, std::uint32_t received, std::uint32_t elapsed) {
  // Bytes per millisecond equal thousands of bytes per second: 3,000,000 bytes in 2000 ms show as
  // 1500.
  std::snprintf(room, size, "전송속도 : %uKB/S", received / (elapsed ? elapsed : 1));
}

void FormatReceivedText(char* room, std::size_t size, std::uint32_t received, std::uint32_t total) {
  std::snprintf(room, size, "파일을 받는중...  (%u.%02u/%u.%02u MB)", Whole(received), Hundredths(received),
                Whole(total), Hundredths(total));
}

void FormatStartText(char* room, std::size_t size, std::uint32_t total) {
  std::snprintf(room, size, "파일을 받는중...  (0/%u.%02u MB)", Whole(total), Hundredths(total));
}

const char* ShownPathTail(const char* path) {
  std::size_t length = std::strlen(path);
  std::size_t at = 0;
  // Walks from the front because a trail byte can't be told from a lead byte or an ASCII one by
  // itself. Stepping over a pair may leave 43 bytes instead of 44.
  while (length - at > kTailBytes) {
    at += static_cast<unsigned char>(path[at]) >= 0x80 ? 2 : 1;
    if (at > length) at = length;
  }
  return path + at;
}

void FormatInstalledText(char* room, std::size_t size, const char* path) {
  // A path of exactly 44 bytes is still shown whole, so the dots appear only where something was
  // cut.
  if (std::strlen(path) < kTailBytes + 1)
    std::snprintf(room, size, "설치파일 : %s", path);
  else
    std::snprintf(room, size, "설치파일 : ...%s", ShownPathTail(path));
}
