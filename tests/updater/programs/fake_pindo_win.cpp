// A stand-in for the client in the updater's tests: it records its start (its
// command line and folder) in "started.txt" in its current folder and ends.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof folder, folder);
  std::FILE* f = std::fopen("started.txt", "ab");
  if (!f) return 2;
  std::fprintf(f, "%s|%s\n", folder, GetCommandLineA());
  std::fclose(f);
  return 0;
}
