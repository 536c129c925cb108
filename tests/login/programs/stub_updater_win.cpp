// Stands in for the updater in the hand-off test: writes the command line it was
// started with to "updater-args.txt" in its current folder, and ends.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::FILE* f = std::fopen("updater-args.txt.part", "wb");
  if (!f) return 1;
  std::fputs(GetCommandLineA(), f);
  std::fclose(f);
  MoveFileA("updater-args.txt.part", "updater-args.txt");
  return 0;
}
