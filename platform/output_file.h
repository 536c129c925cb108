// A file written with the system's own calls, every write checked. A write the
// disk takes only in part is a failure, and so is a close that reports one; there
// is no buffer whose last part a close could lose unseen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

#ifdef _WIN32
  // Creates or replaces the file; share: FILE_SHARE_* for others meanwhile.
  bool Create(const std::wstring& path, DWORD share = FILE_SHARE_READ);
  bool Create(const char* path, DWORD share = FILE_SHARE_READ);  // path in the code page
#else
  bool Create(const std::string& path);
  bool Create(const char* path) { return Create(std::string(path)); }
#endif
  // True only when every byte was taken.
  bool Write(const void* data, std::size_t count);
  // Closes the file; true when the close too went well. Closing a closed file is true.
  bool Close();
  bool IsOpen() const;
  // The system's error number of the last failure (GetLastError, errno).
  unsigned long Error() const { return error_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int descriptor_ = -1;
#endif
  unsigned long error_ = 0;
};

// For tests: from now on, files written through OutputFile take this many bytes
// more in all, then a write puts only what still fits and fails, as on a disk
// that has filled. kUnboundedOutput (the start value) lifts the bound.
constexpr std::uint64_t kUnboundedOutput = ~0ull;
void SetOutputRoomForTest(std::uint64_t bytes);
