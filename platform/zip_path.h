// Where an archive entry may be written: the checks on its stored name.
#pragma once
#include <cstddef>

#include "platform/windows_name.h"

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Builds the destination of an entry: folder, separator, stored name, with both '/'
// and '\' read as separators. Returns 0 (room left empty) when the name is unsafe or
// the path does not fit: an empty name, a leading separator, an empty component,
// a component that Windows would read as something else (IsSafeNameComponent in the
// name's coding: ".", "..", device names, trailing dots or spaces, reserved bytes,
// broken characters; a single trailing separator marks a directory entry and is
// allowed), or a result that would not lie inside the folder. *isDirectory (when
// given) tells whether the name ends with a separator.
int MakeEntryPath(const char* folder, const char* name, char* room, std::size_t size,
                  bool* isDirectory = nullptr, NameCoding coding = NAME_CP949);
