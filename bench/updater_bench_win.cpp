// The updater's time from its start to the client's start, beside a plain WinInet
// fetch of the same package in the same run. Each round fetches the package once
// (large reads into a file) and runs the updater once in a fresh install folder with
// a stand-in client that records its start; the best round of each side is compared.
// Run through bench/updater_bench.py, which makes and serves the signed package.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

// A plain download: one session, one request with the updater's flags, 64 KB
// reads written to a file.
double PlainFetch(const std::string& url, const std::string& out, unsigned long long* bytes) {
  LARGE_INTEGER start = Now();
  HINTERNET session = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET file = session ? InternetOpenUrlA(session, url.c_str(), nullptr, 0,
                                              INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY | INTERNET_FLAG_NO_CACHE_WRITE, 1)
                           : nullptr;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  *bytes = 0;
  if (file && f) {
    std::vector<char> buffer(65536);
    DWORD read = 0;
    while (InternetReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read) {
      std::fwrite(buffer.data(), 1, read, f);
      *bytes += read;
    }
  }
  if (f) std::fclose(f);
  if (file) InternetCloseHandle(file);
  if (session) InternetCloseHandle(session);
  LARGE_INTEGER end = Now();
  DeleteFileA(out.c_str());
  return Seconds(start, end);
}

bool Copy(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0; }

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// From the updater's start until the stand-in client has recorded its start; < 0
// when the update did not end with the client's start.
double UpdaterRun(const std::string& folder, const std::string& url) {
  RemoveTree(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  if (!Copy(Env("PINDO_FAKE_CLIENT_EXE"), folder + "\\Pindo.exe") ||
      !Copy(Env("PINDO_UPDATER_EXE"), folder + "\\PDUpdate.exe"))
    return -1;
  char parameters[600];
  std::snprintf(parameters, sizeof parameters, "%03u%s%03u%s", static_cast<unsigned>(url.size()), url.c_str(), 4u,
                "1015");
  std::string line = "\"" + folder + "\\PDUpdate.exe\" " + parameters;
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back(0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string started = folder + "\\started.txt";
  LARGE_INTEGER start = Now();
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process))
    return -1;
  double result = -1;
  for (;;) {
    if (GetFileAttributesA(started.c_str()) != INVALID_FILE_ATTRIBUTES) {
      result = Seconds(start, Now());
      break;
    }
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &exitCode);
    if (exitCode != STILL_ACTIVE && exitCode != 1) break;  // failed or cancelled
    if (Seconds(start, Now()) > 600) break;
    Sleep(2);
  }
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url = Env("PINDO_BENCH_URL");
  std::string work = Env("PINDO_BENCH_DIR");
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (url.empty() || work.empty() || rounds < 1) {
    std::fprintf(stderr, "run through bench/updater_bench.py\n");
    return 2;
  }
  double bestFetch = 1e9, bestUpdate = 1e9;
  for (int round = 1; round <= rounds; ++round) {
    unsigned long long bytes = 0;
    double fetch = PlainFetch(url, work + "\\plain.bin", &bytes);
    double update = UpdaterRun(work + "\\install", url);
    std::printf("round %d: plain fetch %.3f s (%llu bytes, %.1f MB/s), updater start to client start %.3f s\n",
                round, fetch, bytes, bytes / 1048576.0 / fetch, update);
    std::fflush(stdout);
    if (update < 0) {
      std::printf("the updater did not start the client\n");
      return 1;
    }
    if (fetch < bestFetch) bestFetch = fetch;
    if (update < bestUpdate) bestUpdate = update;
  }
  std::printf("best plain fetch %.3f s, best updater run %.3f s, ratio %.2f (target 1.5 or less)\n", bestFetch,
              bestUpdate, bestUpdate / bestFetch);
  return 0;
}
