// How long the updater waits on a silent server before it gives the request up.
#pragma once
#include <cstdint>

constexpr std::uint32_t kWaitBoundMs = 30000;

// The bound from a setting's text (the environment value PINDO_UPDATE_WAIT_MS, for
// tests): a decimal number of ms from 100 to kWaitBoundMs; anything else, a missing
// value included, gives kWaitBoundMs. The bound can be shortened, never lifted.
std::uint32_t WaitBoundFrom(const char* text);
