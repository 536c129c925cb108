// The internet session stand-in over WinInet.
#include "platform/internet_session.h"

#include <cstdio>

namespace {

// Opens URLs through WinInet and turns a failure to open or read into a CInternetException that
// carries the system error. OpenURL asks an open session for a file, takes status and length from
// the answer's headers once, and hands the file to the caller. Read and Close share the atomic
// handle, so a request can be ended from another thread. Fail reads GetLastError first, before
// another call can change it.
[[noreturn]] void Fail(const char* what) {
  DWORD error = GetLastError();
  char message[128];
  std::snprintf(message, sizeof message, "%s (error %lu)", what, static_cast<unsigned long>(error));
  throw new CInternetException(message, error);
}

}  // namespace

CInternetSession::CInternetSession(const char* agent, DWORD context, DWORD access) : context_(context) {
  handle_ = InternetOpenA(agent ? agent : "Pindo", access, nullptr, nullptr, 0);
  if (!handle_) Fail("internet session cannot be opened");
}

CInternetSession::~CInternetSession() { Close(); }

void CInternetSession::Close() {
  if (handle_) InternetCloseHandle(handle_);
  handle_ = nullptr;
}

bool CInternetSession::SetOption(DWORD option, DWORD value) {
  return handle_ && InternetSetOptionA(handle_, option, &value, sizeof value);
}

CHttpFile* CInternetSession::OpenURL(const char* url, DWORD context, DWORD flags) {
  if (!handle_) throw new CInternetException("internet session is closed");
  HINTERNET file = InternetOpenUrlA(handle_, url, nullptr, 0, flags, context);
  if (!file) Fail("URL cannot be opened");
  CHttpFile* result = new CHttpFile(file);
  DWORD value = 0, size = sizeof value, index = 0;
  if (HttpQueryInfoA(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index))
    result->status_ = value;
  value = 0;
  size = sizeof value;
  index = 0;
  // Without the header length_ stays 0 and hasLength_ false, which tells an unannounced size from
  // an announced 0.
  if (HttpQueryInfoA(file, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index)) {
    result->length_ = value;
    result->hasLength_ = true;
  }
  return result;
}

CHttpFile::CHttpFile(HINTERNET handle) : handle_(handle) {}

CHttpFile::~CHttpFile() { Close(); }

void CHttpFile::Close() {
  // The exchange hands the handle to one caller only, so an Abort from another thread and the
  // destructor cannot both close it.
  HINTERNET handle = handle_.exchange(nullptr);
  if (handle) InternetCloseHandle(handle);
}

unsigned CHttpFile::Read(void* room, unsigned count) {
  HINTERNET handle = handle_.load();
  if (!handle) throw new CInternetException("file is closed");
  DWORD read = 0;
  if (!InternetReadFile(handle, room, count, &read)) Fail("read failed");
  // Closed while the read was under way.
  if (!handle_.load()) throw new CInternetException("file is closed");
  return read;
}
