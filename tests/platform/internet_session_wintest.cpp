// The internet session stand-in against the HTTP double (see run_wintests.py).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/internet_session.h"

namespace {

// Runs CInternetSession and CHttpFile against a local HTTP server whose port comes from
// PINDO_HTTP_PORT, which must be set before the run. Fetch does a whole exchange and turns a
// thrown CInternetException into text, so the tests compare plain values. Error statuses such as
// 404 come back as ordinary answers; exceptions stand for failures such as a closed port or a
// malformed address.
std::string Url(const char* path) {
  return std::string("http://127.0.0.1:") + std::getenv("PINDO_HTTP_PORT") + path;
}

const DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY;

struct Answer {
  unsigned status = 0;
  bool hasLength = false;
  std::uint32_t length = 0;
  std::string body;
  std::string error;  // the message of a thrown exception
};

Answer Fetch(const char* path, unsigned readSize = 512, DWORD bound = 0) {
  Answer answer;
  try {
    CInternetSession session("PindoTest", 1, INTERNET_OPEN_TYPE_DIRECT);
    session.BoundWaits(bound);
    CHttpFile* file = session.OpenURL(Url(path).c_str(), 1, kFlags);
    answer.status = file->GetStatusCode();
    answer.hasLength = file->HasLength();
    answer.length = file->GetLength();
    char room[4096];
    for (;;) {
      unsigned count = file->Read(room, readSize);
      if (count == 0) break;
      answer.body.append(room, count);
    }
    delete file;
  } catch (CInternetException* e) {
    char message[256];
    e->GetErrorMessage(message, sizeof message);
    answer.error = message;
    e->Delete();
  }
  return answer;
}

TEST(InternetSession, StatusLengthAndBytesOfAnswers) {
  std::string body;
  for (int i = 0; i < 40; ++i)
    for (int b = 0; b < 256; ++b) body += static_cast<char>(b);

  // The same answers whether the waits are the library's or bounded by our clock.
  for (DWORD bound : {0ul, 5000ul}) {
    SCOPED_TRACE(bound);
    Answer file = Fetch("/file.bin", 512, bound);
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.status, 200u);
    EXPECT_TRUE(file.hasLength);
    EXPECT_EQ(file.length, body.size());
    EXPECT_EQ(file.body, body) << "binary bytes arrive unchanged";

    Answer ini = Fetch("/download/pindo.ini", 1024, bound);
    EXPECT_EQ(ini.body, "1015\r\n127.0.0.1\r\nhttp://127.0.0.1/p.zip");

    Answer missing = Fetch("/no/such/file", 512, bound);
    EXPECT_EQ(missing.error, "");
    EXPECT_EQ(missing.status, 404u);

    Answer teapot = Fetch("/teapot", 512, bound);
    EXPECT_EQ(teapot.status, 418u);
    EXPECT_EQ(teapot.body, "short and stout");

    Answer nolength = Fetch("/nolength.bin", 512, bound);
    EXPECT_EQ(nolength.status, 200u);
    EXPECT_FALSE(nolength.hasLength);
    EXPECT_EQ(nolength.length, 0u);
    EXPECT_EQ(nolength.body, body);
  }
}

TEST(InternetSession, ADroppedConnectionEndsShortOfTheAnnouncedLength) {
  for (DWORD bound : {0ul, 5000ul}) {
    Answer drop = Fetch("/drop.bin", 512, bound);
    EXPECT_EQ(drop.length, 10240u);
    // Either the read fails or it ends early; it never delivers the announced size.
    EXPECT_LT(drop.body.size(), 10240u);
  }
}

// A server that never answers, or stops sending, holds a bounded request no
// longer than the bound on our own clock (the library's time-outs do not fire
// everywhere); the bytes that arrived before a stall are all read first.
TEST(InternetSession, BoundedWaitsEndOnOurOwnClock) {
  const DWORD bound = 1500;
  CInternetSession session("PindoTest", 1, INTERNET_OPEN_TYPE_DIRECT);
  session.BoundWaits(bound);

  DWORD began = GetTickCount();
  unsigned long code = 0;
  try {
    delete session.OpenURL(Url("/silent").c_str(), 1, kFlags);
  } catch (CInternetException* e) {
    code = e->Code();
    e->Delete();
  }
  DWORD waited = GetTickCount() - began;
  EXPECT_EQ(code, static_cast<unsigned long>(ERROR_INTERNET_TIMEOUT));
  EXPECT_GE(waited, bound - 100);
  EXPECT_LT(waited, bound + 3000);

  CHttpFile* file = session.OpenURL(Url("/stall.bin").c_str(), 1, kFlags);
  EXPECT_EQ(file->GetLength(), 10240u);
  std::string body;
  char room[8192];
  code = 0;
  DWORD lastByte = GetTickCount();
  try {
    // Each read gives what has arrived: the 3000 bytes, not a room's worth.
    for (;;) {
      unsigned count = file->Read(room, sizeof room);
      if (count == 0) break;
      body.append(room, count);
      lastByte = GetTickCount();
    }
  } catch (CInternetException* e) {
    code = e->Code();
    e->Delete();
  }
  waited = GetTickCount() - lastByte;
  EXPECT_EQ(body.size(), 3000u);
  EXPECT_EQ(code, static_cast<unsigned long>(ERROR_INTERNET_TIMEOUT));
  EXPECT_GE(waited, bound - 100);
  EXPECT_LT(waited, bound + 3000);
  // Given up: later reads fail at once.
  began = GetTickCount();
  bool thrown = false;
  try {
    file->Read(room, sizeof room);
  } catch (CInternetException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  EXPECT_LT(GetTickCount() - began, 500u);
  delete file;
}

struct AbortLater {
  CHttpFile* file;
  DWORD afterMs;
};

DWORD WINAPI AbortAfter(void* argument) {
  AbortLater* later = static_cast<AbortLater*>(argument);
  Sleep(later->afterMs);
  later->file->Abort();
  return 0;
}

// Abort from another thread ends a read that waits on a stalled server at once,
// long before the bound.
TEST(InternetSession, AbortEndsABoundedReadAtOnce) {
  CInternetSession session("PindoTest", 1, INTERNET_OPEN_TYPE_DIRECT);
  session.BoundWaits(60000);
  CHttpFile* file = session.OpenURL(Url("/stall.bin").c_str(), 1, kFlags);
  char room[8192];
  unsigned total = 0;
  while (total < 3000) total += file->Read(room, sizeof room);
  AbortLater later{file, 300};
  HANDLE thread = CreateThread(nullptr, 0, AbortAfter, &later, 0, nullptr);
  DWORD began = GetTickCount();
  bool thrown = false;
  try {
    file->Read(room, sizeof room);
  } catch (CInternetException* e) {
    thrown = true;
    e->Delete();
  }
  DWORD waited = GetTickCount() - began;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_TRUE(thrown);
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 3000u);
  delete file;
}

TEST(InternetSession, FailuresAreThrownAsExceptionObjects) {
  // A closed port: nothing listens on 127.0.0.1:1.
  Answer refused;
  try {
    CInternetSession session("PindoTest", 1, INTERNET_OPEN_TYPE_DIRECT);
    // If no exception came, the returned file would be deleted and the error would stay empty,
    // which fails the check below.
    delete session.OpenURL("http://127.0.0.1:1/x", 1, kFlags);
  } catch (CInternetException* e) {
    refused.error = "thrown";
    EXPECT_NE(e->Code(), 0u);
    e->Delete();
  }
  EXPECT_EQ(refused.error, "thrown");

  Answer malformed;
  try {
    CInternetSession session("PindoTest", 1, INTERNET_OPEN_TYPE_DIRECT);
    delete session.OpenURL("not a url", 1, kFlags);
  } catch (CInternetException* e) {
    malformed.error = "thrown";
    e->Delete();
  }
  EXPECT_EQ(malformed.error, "thrown");
}

}  // namespace
