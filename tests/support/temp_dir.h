// A fresh temporary folder for a test, made the current directory while alive.
#pragma once
#include <filesystem>
#include <string>

// The whole of a file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file (relative to the folder) with the given bytes.
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};
