// Where a test finds the files of its area's data folder.
#pragma once
#include <string>

// A data file's path as the test program sees it (under Wine through drive Z:).
inline std::string DataPath(const std::string& name) {
  std::string path = std::string(PINDO_TEST_DATA) + "/" + name;
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
  path = "Z:" + path;
#endif
  return path;
}
