// The share scan against a plain FindFirstFile walk of the same tree, both measured
// in this run, alternating: 256 folders of 128 files (32,768 files, the index's
// limit). Printed, as medians over the rounds: the walk; the scan as its thread runs
// it (RunShareScan: the listing into the index and the packing of both tables) with
// its ratio to the walk; to see where the time goes, the listing into the index alone
// (ScanShareFolder over the root) and the packing of both tables whole afterwards
// (PackShareTables; the scan deflates its file table while it lists instead); and
// the scan as a user meets it, from StartShareScan until its dialog (on screen,
// updated by the scan) has ended.
//   bench/share_scan_bench.py [build folder] [--rounds N]
//   or: script/wine-run build/win/bench/share_scan_bench_win.exe [ROUNDS [keep]]
// With "keep" the tree stays in the temp folder and a later run with "keep" reuses it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/session.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"
#include "client/engine/ui_calls.h"
#include "client/ui/main_window.h"
#include "tests/support/message_capture.h"

namespace {

const int FOLDERS = 256, FILES_EACH = 128;

double Now() {
  static LARGE_INTEGER frequency = {};
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// What a program that only lists the folders does: FindFirstFile, FindNextFile, into
// every sub-folder, counting the files and their bytes.
void Walk(const char* path, u32* files, u64* bytes) {
  char pattern[MAX_PATH + 8];
  std::snprintf(pattern, sizeof pattern, "%s\\*.*", path);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (std::strcmp(found.cFileName, ".") && std::strcmp(found.cFileName, "..")) {
        char sub[MAX_PATH + 8];
        std::snprintf(sub, sizeof sub, "%s\\%s", path, found.cFileName);
        Walk(sub, files, bytes);
      }
    } else {
      ++*files;
      *bytes += (static_cast<u64>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void RemoveTree(const std::string& root) {
  std::string cmd = "cmd /c rmdir /s /q \"" + root + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, 120000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  if (rounds < 1) rounds = 1;
  MessageCapture boxes;
  Arena arena;
  if (!arena.Reserve(ARENA_SIZE) || !AllocSessionRecord(arena) || !AllocTables(arena)) {
    std::printf("cannot take the tables\n");
    return 1;
  }
  CopyText(session->ownId, "pindo");
  GetWindowsDirectoryA(engineGlobals.windowsFolder, sizeof engineGlobals.windowsFolder);
  GetSystemDirectoryA(engineGlobals.systemFolder, sizeof engineGlobals.systemFolder);
  BeginScanProgress();  // the scan's hand-over to a dialog (none opens here)

  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  char root[MAX_PATH];
  bool keep = argc > 2 && std::strcmp(argv[2], "keep") == 0;
  if (keep)
    std::snprintf(root, sizeof root, "%spindo-scan-bench-kept", temp);
  else
    std::snprintf(root, sizeof root, "%spindo-scan-bench-%lu", temp, GetCurrentProcessId());
  u32 present = 0;
  u64 presentBytes = 0;
  if (keep) Walk(root, &present, &presentBytes);
  CreateDirectoryA(root, nullptr);
  if (present != FOLDERS * FILES_EACH) std::printf("making %d folders of %d files ...\n", FOLDERS, FILES_EACH);
  std::fflush(stdout);
  for (int d = 0; d < FOLDERS && present != FOLDERS * FILES_EACH; ++d) {
    char folder[MAX_PATH];
    std::snprintf(folder, sizeof folder, "%s\\folder%03d", root, d);
    CreateDirectoryA(folder, nullptr);
    for (int f = 0; f < FILES_EACH; ++f) {
      char name[MAX_PATH];
      std::snprintf(name, sizeof name, "%s\\clip %03d-%03d.avi", folder, d, f);
      HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      DWORD wrote = 0;
      if (h != INVALID_HANDLE_VALUE) {
        WriteFile(h, "0123456789", 1 + f % 10, &wrote, nullptr);
        CloseHandle(h);
      }
    }
  }

  CopyText(shareIndex.roots[0], root);
  shareIndex.roots[1][0] = shareIndex.roots[2][0] = 0;
  moduleInstance = GetModuleHandleA(nullptr);
  std::vector<double> walk, whole, listing, packing, dialog;
  std::vector<double> wholeRatio, dialogRatio;  // each round against its own walk
  u32 walkFiles = 0;
  u64 walkBytes = 0;
  // A first pass of each warms the folder cache; it is not counted.
  for (int r = -1; r < rounds; ++r) {
    u32 files = 0;
    u64 bytes = 0;
    double t0 = Now();
    Walk(root, &files, &bytes);
    double w = Now() - t0;
    walkFiles = files;
    walkBytes = bytes;

    // The scan as its thread runs it, packing included.
    shareIndex.fileCount = 0;
    t0 = Now();
    RunShareScan();
    double s = Now() - t0;

    // Its two halves on their own: the listing into the index, then the packing.
    shareIndex.fileCount = 0;
    shareIndex.folderCount = 0;
    t0 = Now();
    ScanShareFolder(root, 0);
    double l = Now() - t0;
    t0 = Now();
    PackShareTables();
    double p = Now() - t0;

    // The real thread and its dialog, as the rebuild command runs them.
    t0 = Now();
    if (!StartShareScan(root, "", "")) {
      std::printf("the scan thread did not start\n");
      return 1;
    }
    RunShareScanDialog();
    double d = Now() - t0;
    if (r < 0) continue;
    walk.push_back(w);
    whole.push_back(s);
    listing.push_back(l);
    packing.push_back(p);
    dialog.push_back(d);
    wholeRatio.push_back(s / w);
    dialogRatio.push_back(d / w);
  }
  double w = Median(walk), s = Median(whole), l = Median(listing), p = Median(packing),
         d = Median(dialog);
  std::printf("%d rounds, %u files (%llu bytes) in %d folders; the index holds %u files, %u folders\n", rounds,
              walkFiles, static_cast<unsigned long long>(walkBytes), FOLDERS, shareIndex.fileCount,
              shareIndex.folderCount);
  std::printf("packed tables: %u + %u bytes\n", shareIndex.packedFileTableSize, shareIndex.packedFolderTableSize);
  std::printf("FindFirstFile walk        %.4f s\n", w);
  std::printf("share scan (RunShareScan) %.4f s  x%.3f of the walk (x%.3f: median of the rounds' ratios)\n", s,
              s / w, Median(wholeRatio));
  std::printf("  listing into the index  %.4f s  x%.3f\n", l, l / w);
  std::printf("  PackShareTables alone   %.4f s  x%.3f\n", p, p / w);
  std::printf("scan with its dialog      %.4f s  x%.3f (x%.3f)\n", d, d / w, Median(dialogRatio));
  std::fflush(stdout);

  if (!keep) RemoveTree(root);
  FreeTables(0);
  arena.Release();
  return 0;
}
