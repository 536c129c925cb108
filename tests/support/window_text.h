// A window's class name and text, as the tests read them.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

inline std::string ClassOf(HWND w) {
  char cls[64] = "";
  GetClassNameA(w, cls, sizeof cls);
  return cls;
}

inline std::string TextOf(HWND w) {
  char text[1024] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}
#endif
