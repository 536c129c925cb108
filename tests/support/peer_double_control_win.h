// The control line of the peer double (tests/doubles/peer_double.py) for Windows
// tests: one command line out, one answer line back. The port comes from
// PEER_DOUBLE_CONTROL, which the test drivers set.
#pragma once
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

class PeerDoubleControl {
 public:
  // Called while an answer is awaited (to pump the test's own messages), or null.
  void (*whileWaiting)() = nullptr;

  void Open() {
    const char* port = std::getenv("PEER_DOUBLE_CONTROL");
    ASSERT_NE(port, nullptr) << "run through the test's driver, which starts the peer double";
    sock_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    ASSERT_EQ(connect(sock_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }

  std::string Ask(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line(static_cast<size_t>(n < 0 ? 0 : n) + 1, 0);
    std::vsnprintf(&line[0], line.size(), format, again);
    va_end(again);
    line.back() = '\n';
    send(sock_, line.data(), static_cast<int>(line.size()), 0);
    std::string reply;
    DWORD start = GetTickCount();
    for (;;) {
      if (GetTickCount() - start > 60000) return "err no answer from the double";
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(sock_, &readable);
      timeval wait = {0, whileWaiting ? 2000 : 100000};
      if (select(0, &readable, nullptr, nullptr, &wait) == 1) {
        char c;
        if (recv(sock_, &c, 1, 0) != 1) return "err control lost";
        if (c == '\n') return reply;
        reply += c;
      } else if (whileWaiting) {
        whileWaiting();
      }
    }
  }

 private:
  SOCKET sock_ = INVALID_SOCKET;
};
