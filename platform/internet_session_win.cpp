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

constexpr DWORD kReadRoom = 65536;

}  // namespace

// A thread that makes one request's blocking calls, one at a time, while the caller
// waits for each with a bound (or until the request is aborted). A caller that stops
// waiting gives the thread up: it ends once its call comes back, closing what that
// call opened; the block goes with the last of its two users.
class BlockingCalls {
 public:
  enum Kind { OPEN, READ, QUIT };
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

  // Runs the call set up in the fields below; the results are in the fields once
  // DONE. abort (may be null): an event that ends the wait at once.
  Outcome Call(DWORD bound, HANDLE abort) {
    SetEvent(go_);
    HANDLE events[2] = {done_, abort};
    DWORD status = WaitForMultipleObjects(abort ? 2 : 1, events, FALSE, bound ? bound : INFINITE);
    if (status == WAIT_OBJECT_0) return DONE;
    return status == WAIT_OBJECT_0 + 1 ? ABORTED : TIMED_OUT;
  }
  // The caller is done with the thread: it ends after its present call, if any.
  void GiveUp() {
    givenUp_.store(true);
    SetEvent(go_);
    Release();
  }

  // The call and its results, each written by one side while the other waits.
  Kind kind = QUIT;
  HINTERNET session = nullptr;
  std::string url;
  DWORD flags = 0, context = 0;
  HINTERNET request = nullptr;
  DWORD want = 0;
  std::vector<char> room;
  HINTERNET opened = nullptr;
  bool ok = false;
  DWORD error = 0, got = 0;

 private:
  BlockingCalls() : go_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), done_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~BlockingCalls() {
    CloseHandle(go_);
    CloseHandle(done_);
  }
  void Release() {
    if (--users_ == 0) delete this;
  }

  static DWORD WINAPI Run(void* argument) {
    BlockingCalls* calls = static_cast<BlockingCalls*>(argument);
    for (;;) {
      WaitForSingleObject(calls->go_, INFINITE);
      if (calls->givenUp_.load() || calls->kind == QUIT) break;
      calls->Do();
      if (calls->givenUp_.load()) break;
      SetEvent(calls->done_);
    }
    // What an open brought after its caller stopped waiting is nobody's: closed here.
    if (calls->kind == OPEN && calls->opened && calls->givenUp_.load()) InternetCloseHandle(calls->opened);
    calls->Release();
    return 0;
  }

  void Do() {
    if (kind == OPEN) {
      opened = InternetOpenUrlA(session, url.c_str(), nullptr, 0, flags, context);
      ok = opened != nullptr;
      error = ok ? 0 : GetLastError();
      return;
    }
    // What has arrived, waiting only until something has (or the answer ends).
    DWORD available = 0;
    got = 0;
    ok = InternetQueryDataAvailable(request, &available, 0, 0) != 0;
    if (ok && available > 0) {
      if (room.size() < kReadRoom) room.resize(kReadRoom);
      DWORD count = available < want ? available : want;
      if (count > kReadRoom) count = kReadRoom;
      ok = InternetReadFile(request, room.data(), count, &got) != 0;
    }
    error = ok ? 0 : GetLastError();
  }

  HANDLE go_, done_;
  std::atomic<int> users_{2};
  std::atomic<bool> givenUp_{false};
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
    calls->kind = BlockingCalls::OPEN;
    calls->session = handle_;
    calls->url = url;
    calls->flags = flags;
    calls->context = context;
    if (calls->Call(bound_, nullptr) != BlockingCalls::DONE) {
      calls->GiveUp();
      Fail("no answer within the bound", ERROR_INTERNET_TIMEOUT);
    }
    if (!calls->ok) {
      DWORD error = calls->error;
      calls->GiveUp();
      Fail("URL cannot be opened", error);
    }
    file = calls->opened;
    calls->opened = nullptr;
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
  calls_->kind = BlockingCalls::READ;
  calls_->request = handle;
  calls_->want = count;
  BlockingCalls::Outcome outcome = calls_->Call(bound_, abort_);
  if (outcome != BlockingCalls::DONE) {
    // The thread may stay in its read for long: it is left to end by itself.
    calls_->GiveUp();
    calls_ = nullptr;
    Close();
    if (outcome == BlockingCalls::ABORTED) throw new CInternetException("file is closed");
    Fail("no byte within the bound", ERROR_INTERNET_TIMEOUT);
  }
  if (!calls_->ok) Fail("read failed", calls_->error);
  if (aborted_.load() || !handle_.load()) throw new CInternetException("file is closed");
  if (calls_->got) std::memcpy(room, calls_->room.data(), calls_->got);
  return calls_->got;
}
