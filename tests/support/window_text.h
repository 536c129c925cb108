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

struct OwnWindowSearch {
  const char* cls;
  const char* title;
  HWND found;
};

inline BOOL CALLBACK OwnWindowVisit(HWND w, LPARAM p) {
  OwnWindowSearch& s = *reinterpret_cast<OwnWindowSearch*>(p);
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  if (process != GetCurrentProcessId() || (s.title && TextOf(w) != s.title) || (s.cls && ClassOf(w) != s.cls))
    return TRUE;
  s.found = w;
  return FALSE;
}

// A top-level window of this process with the class and title (null: any): the
// display and its windows are shared with the other tests running beside this one.
inline HWND FindOwnWindow(const char* cls, const char* title) {
  OwnWindowSearch search = {cls, title, nullptr};
  EnumWindows(OwnWindowVisit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
#endif
