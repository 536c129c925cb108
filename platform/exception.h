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
