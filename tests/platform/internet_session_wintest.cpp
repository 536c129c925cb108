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

// readSize must not exceed the 4096 bytes of room.
Answer Fetch(const char* path, unsigned readSize = 512) {
  // Lives outside the try block, so status, length and the bytes read before a failure are still
  // returned with the error.
  Answer answer;
  try {
    CInternetSession session("PindoTest", 1, INTERNET_OPEN_TYPE_DIRECT);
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
    // The exception was thrown by pointer, so the catcher has to free it, after the message is
    // copied.
    e->Delete();
  }
  return answer;
}

TEST(InternetSession, StatusLengthAndBytesOfAnswers) {
  std::string body;
  // 40 rounds of all 256 byte values make 10240 bytes, with NUL, CR and LF among them.
  for (int i = 0; i < 40; ++i)
    for (int b = 0; b < 256; ++b) body += static_cast<char>(b);

  Answer file = Fetch("/file.bin");
  EXPECT_EQ(file.error, "");
  EXPECT_EQ(file.status, 200u);
  EXPECT_TRUE(file.hasLength);
  EXPECT_EQ(file.length, body.size());
  EXPECT_EQ(file.body, body) << "binary bytes arrive unchanged";

  Answer ini = Fetch("/download/pindo.ini", 1024);
  EXPECT_EQ(ini.body, "1015\r\n127.0.0.1\r\nhttp://127.0.0.1/p.zip");

  Answer missing = Fetch("/no/such/file");
  EXPECT_EQ(missing.error, "");
  EXPECT_EQ(missing.status, 404u);

  Answer teapot = Fetch("/teapot");
  EXPECT_EQ(teapot.status, 418u);
  EXPECT_EQ(teapot.body, "short and stout");

  Answer nolength = Fetch("/nolength.bin");
  EXPECT_EQ(nolength.status, 200u);
  // The length reads 0 here, so only HasLength tells an unannounced length from an empty body.
  EXPECT_FALSE(nolength.hasLength);
  EXPECT_EQ(nolength.length, 0u);
  EXPECT_EQ(nolength.body, body);
}

TEST(InternetSession, ADroppedConnectionEndsShortOfTheAnnouncedLength) {
  Answer drop = Fetch("/drop.bin");
  EXPECT_EQ(drop.length, 10240u);
  // Either the read fails or it ends early; it never delivers the announced size.
  EXPECT_LT(drop.body.size(), 10240u);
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
