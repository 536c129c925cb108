// What the engine asked of the interface, as the native test build's stand-ins
// record it: one line per call, "Name arg arg...". The Windows build links the
// real interface (or its stand-ins), which record nothing.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string> interfaceTrace;
// True where the calls are recorded (the native build).
bool InterfaceTraced();
// The recorded lines that begin with `name`.
std::vector<std::string> TraceOf(const std::string& name);
