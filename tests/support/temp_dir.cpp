// Temporary folders for tests, in both builds.
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("pindo-test-" + std::to_string(gen() % 100000000));
    std::error_code ec;
    // False also for a name already taken, so the loop draws another number and tests running side
    // by side never share a folder.
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      break;
    }
  }
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leave the folder before removing it: Windows does not delete a process's current directory.
  // The error_code forms keep the destructor from throwing.
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  // Binary, so that line ends are stored exactly as given.
  std::ofstream f(fs::path(path_) / name, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(fs::path(path_) / name); }
