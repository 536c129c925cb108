// Word-filter files for test fixtures.
#include "tests/support/word_filter_file.h"

#include <gtest/gtest.h>

#include "client/engine/word_filter_key.h"

// XORs the text with the key, then adds padding chosen so that the stored bytes, taken as
// unsigned, add up to the target.
std::string MakeFilterFile(const std::string& text, long size, int sumOffset) {
  std::string out;
  unsigned long sum = 0;
  for (unsigned char c : text) {
    unsigned char s = c ^ WORD_FILTER_KEY;
    out.push_back(static_cast<char>(s));
    sum += s;
  }
  const unsigned char cr = '\r' ^ WORD_FILTER_KEY;
  unsigned long target = WORD_FILTER_SUM + sumOffset;
  long pairs, single = 0;
  if (size < 0) {
    // Rounds up to the fewest pairs that can fill the gap. If cr were 100, a gap of 800 would need
    // (800 + 354) / 355 = 3 pairs: 300 from the CRs, then 255, 245 and 0.
    pairs = static_cast<long>((target - sum + cr + 254) / (cr + 255));
  } else {
    pairs = (size - static_cast<long>(out.size())) / 2;
    single = (size - static_cast<long>(out.size())) % 2;
  }
  // Unsigned: CRs that overshoot the target wrap this to a huge value, which the check at the end
  // reports.
  unsigned long rest = target - sum - cr * (pairs + single);
  for (long i = 0; i < pairs; ++i) {
    unsigned long y = rest > 255 ? 255 : rest;
    rest -= y;
    out.push_back(static_cast<char>(cr));
    out.push_back(static_cast<char>(y));
  }
  if (single) out.push_back(static_cast<char>(cr));
  EXPECT_EQ(rest, 0u) << "fixture cannot reach the sum";
  return out;
}
