// The record of interface calls made by the engine in native test builds.
#include "tests/support/interface_trace.h"

std::vector<std::string> interfaceTrace;

bool InterfaceTraced() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

std::vector<std::string> TraceOf(const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& line : interfaceTrace)
    if (line.compare(0, name.size(), name) == 0 && (line.size() == name.size() || line[name.size()] == ' '))
      out.push_back(line);
  return out;
}
