// A ZIP archive of one deflated entry, built in memory (no file is written).
// Failures are thrown as CException*, which the caller catches and Delete()s.
#pragma once
#include <cstddef>
#include <vector>

// The archive's bytes: local header, deflated data, central directory, end record.
// The entry is stored under `name` with the default compression level.
std::vector<unsigned char> BuildOneEntryZip(const char* name, const void* data, std::size_t size);
