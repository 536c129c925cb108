// Whether the texts of a window's visible controls fit the controls, measured in
// the font each control draws with.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

// One line (UTF-8) for each text that does not fit: statics line by line as they
// wrap them (trailing spaces included) and within their height, the captions of
// owner-drawn and push buttons, check boxes and radio buttons after their box,
// group boxes, the items of drop-down lists in their width and in the height of
// their rows, the column titles of report lists, and lines whose first character
// would stand on the mark beside them.
std::vector<std::string> FindLabelsThatDoNotFit(HWND top);
#endif
