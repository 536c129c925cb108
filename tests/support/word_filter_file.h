// Word-filter files for test fixtures, written by an encoder of the tests' own.
#pragma once
#include <string>

// The text scrambled and padded with empty lines (a CR and one skipped byte each)
// until the stored bytes reach the sum; `size` >= 0 pads to that many bytes instead,
// `sumOffset` makes the sum wrong on purpose.
std::string MakeFilterFile(const std::string& text, long size = -1, int sumOffset = 0);
