// The internet session stand-in over WinInet.
#include "platform/internet_session.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, DWORD error) {
  char message[128];
  std::snprintf(message, sizeof message, "%s (error %lu)", what, static_cast<unsigned long>(error));
  throw new CInternetException(message, error);
}

[[noreturn]] void Fail(const char* what) { Fail(what, GetLastError()); }

}  // namespace

// A thread that makes one request's blocking calls while the caller waits for them
// with a bound (or until the request is aborted). First it opens the request, one
// call the caller waits for; then, once the caller reads, it reads on by itself
// into a queue of at most kQueueRoom bytes, from which each read takes what has
// arrived. A caller that stops waiting gives the thread up: it ends once its call
// comes back, closing what that call opened; the block goes with the last of its
// two users.
class BlockingCalls {
 public:
  enum Outcome { DONE, TIMED_OUT, ABORTED };

  static BlockingCalls* Start() {
    BlockingCalls* calls = new BlockingCalls;
    HANDLE thread = CreateThread(nullptr, 0, Run, calls, 0, nullptr);
    if (!thread) {
      delete calls;
      return nullptr;
    }
    CloseHandle(thread);
    return calls;
  }

  // Opens url in session; the request once DONE (null: failed, with error).
  Outcome Open(HINTERNET session, const char* url, DWORD flags, DWORD context, DWORD bound, HINTERNET* request,
               DWORD* error) {
    session_ = session;
    url_ = url;
    flags_ = flags;
    context_ = context;
    SetEvent(go_);
    if (WaitForSingleObject(done_, bound ? bound : INFINITE) != WAIT_OBJECT_0) return TIMED_OUT;
    *request = opened_;
    *error = error_;
    opened_ = nullptr;
    return DONE;
  }

  // Up to count bytes of what has arrived into room (*got 0: the answer ended;
  // *failed: the read failed, with *error). Waits at most bound ms for a byte, or
  // until abort (may be null) is set.
  Outcome Read(HINTERNET request, void* room, DWORD count, DWORD bound, HANDLE abort, DWORD* got, bool* failed,
               DWORD* error) {
    if (!reading_) {
      reading_ = true;
      request_ = request;
      SetEvent(go_);
    }
    *got = 0;
    *failed = false;
    for (;;) {
      EnterCriticalSection(&lock_);
      const std::size_t queued = queue_.size() - head_;
      if (queued > 0) {
        DWORD take = queued < count ? static_cast<DWORD>(queued) : count;
        std::memcpy(room, queue_.data() + head_, take);
        head_ += take;
        if (head_ == queue_.size()) {
          queue_.clear();
          head_ = 0;
        }
        LeaveCriticalSection(&lock_);
        SetEvent(space_);
        *got = take;
        return DONE;
      }
      const bool over = ended_ || failed_;
      *failed = failed_;
      *error = readError_;
      LeaveCriticalSection(&lock_);
      if (over) return DONE;
      HANDLE events[2] = {arrived_, abort};
      DWORD status = WaitForMultipleObjects(abort ? 2 : 1, events, FALSE, bound ? bound : INFINITE);
      if (status == WAIT_OBJECT_0 + 1) return ABORTED;
      if (status != WAIT_OBJECT_0) return TIMED_OUT;
    }
  }

  // The caller is done with the thread: it ends after its present call, if any.
  void GiveUp() {
    givenUp_.store(true);
    SetEvent(go_);
    SetEvent(space_);
    Release();
  }

 private:
  static constexpr std::size_t kQueueRoom = 1u << 20;

  BlockingCalls()
      : go_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        done_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        arrived_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        space_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    InitializeCriticalSection(&lock_);
  }
  ~BlockingCalls() {
    CloseHandle(go_);
    CloseHandle(done_);
    CloseHandle(arrived_);
    CloseHandle(space_);
    DeleteCriticalSection(&lock_);
  }
  void Release() {
    if (--users_ == 0) delete this;
  }

  static DWORD WINAPI Run(void* argument) {
    BlockingCalls* calls = static_cast<BlockingCalls*>(argument);
    calls->Serve();
    calls->Release();
    return 0;
  }

  void Serve() {
    WaitForSingleObject(go_, INFINITE);
    if (givenUp_.load()) return;
    opened_ = InternetOpenUrlA(session_, url_.c_str(), nullptr, 0, flags_, context_);
    error_ = opened_ ? 0 : GetLastError();
    if (givenUp_.load()) {
      // What the open brought after its caller stopped waiting is nobody's.
      if (opened_) InternetCloseHandle(opened_);
      return;
    }
    SetEvent(done_);
    // Reads begin when the caller first reads, and go on until the end.
    WaitForSingleObject(go_, INFINITE);
    if (givenUp_.load() || !reading_) return;
    std::vector<char> chunk(kChunk);
    for (;;) {
      EnterCriticalSection(&lock_);
      const bool full = queue_.size() - head_ >= kQueueRoom;
      LeaveCriticalSection(&lock_);
      if (full) {
        WaitForSingleObject(space_, INFINITE);
        if (givenUp_.load()) return;
        continue;
      }
      // What has arrived, waiting only until something has (or the answer ends).
      DWORD available = 0, got = 0;
      bool ok = InternetQueryDataAvailable(request_, &available, 0, 0) != 0;
      if (ok && available > 0)
        ok = InternetReadFile(request_, chunk.data(), available < kChunk ? available : kChunk, &got) != 0;
      DWORD error = ok ? 0 : GetLastError();
      if (givenUp_.load()) return;
      EnterCriticalSection(&lock_);
      if (head_ > 0 && head_ >= queue_.size() / 2) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
      }
      queue_.insert(queue_.end(), chunk.data(), chunk.data() + got);
      if (!ok) {
        failed_ = true;
        readError_ = error;
      } else if (got == 0) {
        ended_ = true;
      }
      const bool over = failed_ || ended_;
      LeaveCriticalSection(&lock_);
      SetEvent(arrived_);
      if (over) return;
    }
  }

  static constexpr DWORD kChunk = 65536;

  HANDLE go_, done_, arrived_, space_;
  CRITICAL_SECTION lock_;
  std::atomic<int> users_{2};
  std::atomic<bool> givenUp_{false};
  // The open: written by the caller before go_, by the thread before done_.
  HINTERNET session_ = nullptr;
  std::string url_;
  DWORD flags_ = 0, context_ = 0;
  HINTERNET opened_ = nullptr;
  DWORD error_ = 0;
  // The reads: the request is the caller's, written before go_.
  bool reading_ = false;  // the caller's own
  HINTERNET request_ = nullptr;
  std::vector<char> queue_;  // under lock_, from head_ on
  std::size_t head_ = 0;
  bool ended_ = false, failed_ = false;
  DWORD readError_ = 0;
};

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
  HINTERNET file = nullptr;
  BlockingCalls* calls = nullptr;
  if (bound_ == 0) {
    file = InternetOpenUrlA(handle_, url, nullptr, 0, flags, context);
    if (!file) Fail("URL cannot be opened");
  } else {
    calls = BlockingCalls::Start();
    if (!calls) Fail("URL cannot be opened");
    DWORD error = 0;
    if (calls->Open(handle_, url, flags, context, bound_, &file, &error) != BlockingCalls::DONE) {
      calls->GiveUp();
      Fail("no answer within the bound", ERROR_INTERNET_TIMEOUT);
    }
    if (!file) {
      calls->GiveUp();
      Fail("URL cannot be opened", error);
    }
  }
  CHttpFile* result = new CHttpFile(file, calls, bound_);
  DWORD value = 0, size = sizeof value, index = 0;
  if (HttpQueryInfoA(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index))
    result->status_ = value;
  value = 0;
  size = sizeof value;
  index = 0;
  if (HttpQueryInfoA(file, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index)) {
    result->length_ = value;
    result->hasLength_ = true;
  }
  return result;
}

CHttpFile::CHttpFile(HINTERNET handle, BlockingCalls* calls, DWORD bound)
    : handle_(handle), calls_(calls), bound_(bound), abort_(calls ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr) {}

CHttpFile::~CHttpFile() {
  Close();
  if (calls_) calls_->GiveUp();
  if (abort_) CloseHandle(abort_);
}

void CHttpFile::Close() {
  // The exchange hands the handle to one caller only, so an Abort from another thread and the
  // destructor cannot both close it.
  HINTERNET handle = handle_.exchange(nullptr);
  if (handle) InternetCloseHandle(handle);
}

void CHttpFile::Abort() {
  aborted_.store(true);
  if (abort_) SetEvent(abort_);
  Close();
}

unsigned CHttpFile::Read(void* room, unsigned count) {
  HINTERNET handle = handle_.load();
  if (!handle || aborted_.load()) throw new CInternetException("file is closed");
  if (!calls_) {
    if (abort_) throw new CInternetException("file is closed");  // given up after a time-out
    DWORD read = 0;
    if (!InternetReadFile(handle, room, count, &read)) Fail("read failed");
    // Closed while the read was under way.
    if (!handle_.load()) throw new CInternetException("file is closed");
    return read;
  }
  if (count == 0) return 0;
  DWORD got = 0, error = 0;
  bool failed = false;
  BlockingCalls::Outcome outcome = calls_->Read(handle, room, count, bound_, abort_, &got, &failed, &error);
  if (outcome != BlockingCalls::DONE) {
    // The thread may stay in its read for long: it is left to end by itself.
    calls_->GiveUp();
    calls_ = nullptr;
    Close();
    if (outcome == BlockingCalls::ABORTED) throw new CInternetException("file is closed");
    Fail("no byte within the bound", ERROR_INTERNET_TIMEOUT);
  }
  if (failed) Fail("read failed", error);
  if (aborted_.load() || !handle_.load()) throw new CInternetException("file is closed");
  return got;
}
