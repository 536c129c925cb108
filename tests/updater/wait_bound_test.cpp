// The bound on a server's silence: 30 s unless a test shortens it.
#include <gtest/gtest.h>

#include "updater/wait_bound.h"

namespace {

TEST(WaitBound, ShortenedOnlyByAPlainNumberOfMilliseconds) {
  struct Case {
    const char* text;
    std::uint32_t bound;
  };
  const Case cases[] = {
      {nullptr, 30000}, {"", 30000},     {"2500", 2500},     {"100", 100},       {"99", 30000},
      {"0", 30000},     {"30000", 30000}, {"30001", 30000},  {"99999999999", 30000}, {"-5", 30000},
      {"2500ms", 30000}, {" 2500", 30000}, {"4294967297", 30000},
  };
  for (const Case& c : cases) EXPECT_EQ(WaitBoundFrom(c.text), c.bound) << (c.text ? c.text : "(none)");
}

}  // namespace
