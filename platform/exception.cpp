// The exception base of the class-library stand-ins.
#include "platform/exception.h"

#include <cstring>

// Keeps its own copy of the message, cut to fit and empty for null.
CException::CException(const char* message, unsigned long code) : code_(code) {
  std::strncpy(message_, message ? message : "", sizeof message_ - 1);
  message_[sizeof message_ - 1] = 0;
}

CException::~CException() {}

// An empty message still puts a NUL in room, but returns 0.
int CException::GetErrorMessage(char* room, unsigned size) const {
  if (!room || size == 0) return 0;
  std::strncpy(room, message_, size - 1);
  room[size - 1] = 0;
  return message_[0] != 0;
}
