// The updater's bound on a server's silence.
#include "updater/wait_bound.h"

// Reads the text digit by digit, falling back to kWaitBoundMs at the first misfit.
std::uint32_t WaitBoundFrom(const char* text) {
  if (!text || !*text) return kWaitBoundMs;
  std::uint32_t value = 0;
  for (const char* at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return kWaitBoundMs;
    value = value * 10 + static_cast<std::uint32_t>(*at - '0');
    // Checked at each digit, so value never passes 300009 and cannot wrap.
    if (value > kWaitBoundMs) return kWaitBoundMs;
  }
  return value < 100 ? kWaitBoundMs : value;
}
