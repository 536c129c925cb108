// The exception base that our class-library stand-ins throw (by pointer, as the
// callers catch, report and Delete() them).
#pragma once
#include <cstddef>

class CException {
 public:
  explicit CException(const char* message = "", unsigned long code = 0);
  virtual ~CException();
  // Copies the message into the room; always terminated. 1 when there is one.
  virtual int GetErrorMessage(char* room, unsigned size) const;
  unsigned long Code() const { return code_; }
  void Delete() { delete this; }

 protected:
  char message_[256];
  unsigned long code_;
};

// A file could not be opened, read, written, created or replaced.
class CFileException : public CException {
 public:
  using CException::CException;
};

// An archive is malformed, damaged, or uses a feature the ZIP layer refuses
// (encryption, ZIP64, an unknown method), or an entry name is unsafe.
class CZipException : public CException {
 public:
  using CException::CException;
};

// The internet session, a URL or a read of it failed. Code() is the system error.
class CInternetException : public CException {
 public:
  using CException::CException;
};
