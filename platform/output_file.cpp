// Checked file writing over the system's calls.
#include "platform/output_file.h"

#include <atomic>
#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// One budget for the whole process: Write calls on different files draw it down together.
std::atomic<std::uint64_t> outputRoom{kUnboundedOutput};

// How much of count the test bound lets through.
std::size_t Admitted(std::size_t count) {
  std::uint64_t room = outputRoom.load();
  if (room == kUnboundedOutput) return count;
  // With 10 bytes of room and a count of 16, 10 are admitted and the room drops to 0, so the next
  // non-empty write admits nothing.
  std::size_t admitted = room < count ? static_cast<std::size_t>(room) : count;
  outputRoom.store(room - admitted);
  return admitted;
}

#ifdef _WIN32
constexpr unsigned long kDiskFull = ERROR_DISK_FULL;
#else
constexpr unsigned long kDiskFull = ENOSPC;
#endif

}  // namespace

void SetOutputRoomForTest(std::uint64_t bytes) { outputRoom.store(bytes); }

OutputFile::~OutputFile() { Close(); }

#ifdef _WIN32

bool OutputFile::Create(const std::wstring& path, DWORD share) {
  // A file still open is closed first, since its handle would be lost once handle_ is overwritten.
  Close();
  handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) error_ = GetLastError();
  return handle_ != INVALID_HANDLE_VALUE;
}

bool OutputFile::Create(const char* path, DWORD share) {
  Close();
  handle_ = CreateFileA(path, GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) error_ = GetLastError();
  return handle_ != INVALID_HANDLE_VALUE;
}

bool OutputFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

bool OutputFile::Write(const void* data, std::size_t count) {
  if (!IsOpen()) return false;
  const char* bytes = static_cast<const char*>(data);
  // The budget is charged before the system is called, so a write that then fails does not give
  // its share back.
  const std::size_t admitted = Admitted(count);
  std::size_t done = 0;
  while (done < admitted) {
    std::size_t left = admitted - done;
    // Pieces of at most 1 MiB keep the size within a DWORD; 2.5 MiB goes out as 1, 1 and 0.5.
    DWORD part = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle_, bytes + done, part, &written, nullptr)) {
      error_ = GetLastError();
      return false;
    }
    if (written != part) {  // the disk took only a part
      error_ = kDiskFull;
      return false;
    }
    done += written;
  }
  // The admitted bytes are already in the file here, so a test sees a partly written file, as on a
  // disk that filled up.
  if (admitted != count) {
    error_ = kDiskFull;
    return false;
  }
  return true;
}

bool OutputFile::Close() {
  // Closing twice, or closing a file that never opened, counts as success.
  if (!IsOpen()) return true;
  bool closed = CloseHandle(handle_) != 0;
  if (!closed) error_ = GetLastError();
  handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

#else

bool OutputFile::Create(const std::string& path) {
  Close();
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor_ < 0) error_ = static_cast<unsigned long>(errno);
  return descriptor_ >= 0;
}

bool OutputFile::IsOpen() const { return descriptor_ >= 0; }

bool OutputFile::Write(const void* data, std::size_t count) {
  if (!IsOpen()) return false;
  const char* bytes = static_cast<const char*>(data);
  const std::size_t admitted = Admitted(count);
  std::size_t done = 0;
  while (done < admitted) {
    ssize_t written = ::write(descriptor_, bytes + done, admitted - done);
    // A signal interrupted the call before any byte was written, so the same piece is tried again.
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as a full disk, as retrying without progress could loop forever.
    if (written <= 0) {
      error_ = written < 0 ? static_cast<unsigned long>(errno) : kDiskFull;
      return false;
    }
    // A short write only advances done, and the loop sends the rest.
    done += static_cast<std::size_t>(written);
  }
  if (admitted != count) {
    error_ = kDiskFull;
    return false;
  }
  return true;
}

bool OutputFile::Close() {
  if (!IsOpen()) return true;
  bool closed = ::close(descriptor_) == 0;
  if (!closed) error_ = static_cast<unsigned long>(errno);
  // Forgotten even when close fails, so the destructor cannot close a number the system may have
  // reused.
  descriptor_ = -1;
  return closed;
}

#endif
