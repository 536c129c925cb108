// Our stand-in for the class library's internet session and HTTP file, over
// WinInet. Failures are thrown as CInternetException* (caller Delete()s them).
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>

#include "platform/exception.h"

class BlockingCalls;

class CHttpFile {
 public:
  ~CHttpFile();
  CHttpFile(const CHttpFile&) = delete;
  CHttpFile& operator=(const CHttpFile&) = delete;

  // Reads up to count bytes; 0 at the end of the answer (or when the connection
  // ended early: compare the total with GetLength()). In a session with bounded
  // waits a read gives what has arrived, at least one byte, without waiting for
  // the room to fill, and throws once no byte has come for the bound.
  unsigned Read(void* room, unsigned count);
  // The size the server announced in Content-Length; 0 when it sent none. (A seek
  // to the end is not used: it fails under some WinInet versions.)
  std::uint32_t GetLength() const { return length_; }
  bool HasLength() const { return hasLength_; }
  // The answer's HTTP status code (200, 404...), 0 when unknown.
  unsigned GetStatusCode() const { return status_; }
  void Close();
  // Ends the request from another thread: a Read under way returns with an error
  // (thrown), at once where the session bounds its waits, and so does every later
  // one. The file is still deleted by its owner.
  void Abort();

 private:
  friend class CInternetSession;
  CHttpFile(HINTERNET handle, BlockingCalls* calls, DWORD bound);
  std::atomic<HINTERNET> handle_;
  BlockingCalls* calls_;  // where the blocking calls run (bounded waits), or null
  DWORD bound_;
  HANDLE abort_;  // set by Abort: ends a bounded Read's wait at once
  std::atomic<bool> aborted_{false};
  std::uint32_t length_ = 0;
  bool hasLength_ = false;
  unsigned status_ = 0;
};

class CInternetSession {
 public:
  // agent may be null for the default agent name. access: INTERNET_OPEN_TYPE_*.
  explicit CInternetSession(const char* agent = nullptr, DWORD context = 1,
                            DWORD access = INTERNET_OPEN_TYPE_PRECONFIG);
  ~CInternetSession();
  CInternetSession(const CInternetSession&) = delete;
  CInternetSession& operator=(const CInternetSession&) = delete;

  // Opens a URL (INTERNET_FLAG_* flags, e.g. INTERNET_FLAG_RELOAD |
  // INTERNET_FLAG_TRANSFER_BINARY). The caller deletes the file. Any HTTP status is
  // returned as a file: the caller looks at GetStatusCode().
  CHttpFile* OpenURL(const char* url, DWORD context = 1, DWORD flags = INTERNET_FLAG_TRANSFER_BINARY);
  // An INTERNET_OPTION_* number, such as the connect or receive time-out in ms,
  // for every later URL of this session. False when it cannot be set.
  bool SetOption(DWORD option, DWORD value);
  // Bounds every later wait of this session's requests by our own clock, as the
  // library's time-outs do not fire everywhere: an open without an answer, or a
  // read without a byte, for ms throws (code ERROR_INTERNET_TIMEOUT) and gives the
  // request up. The calls then run on a thread of the request's own, which is left
  // to end by itself. 0 (the start value): the calls wait as the library does.
  void BoundWaits(DWORD ms) { bound_ = ms; }
  void Close();

 private:
  HINTERNET handle_;
  DWORD context_;
  DWORD bound_ = 0;
};
#endif
