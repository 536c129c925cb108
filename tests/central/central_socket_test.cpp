// The central socket's plain side: the address text and the error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/engine/central_socket.h"

// Feeds fixed inputs to the host parser and to the five error text tables, with no socket opened.
// The parser must both report whether a text is usable and fill four address bytes, so each row
// checks the two together. The error texts are compared byte for byte, since spaces and spelling
// differ between the tables.
TEST(CentralAddress, DottedQuadTexts) {
  struct Case {
    const char* text;
    int usable;
    std::vector<int> bytes;
  };
  // What decides is the number of dots, not the digits: three are enough, so "a.b.." is usable and
  // gives zeros. Each part is read as leading digits and kept to 8 bits, so 300 becomes 300 - 256
  // = 44.
  const Case cases[] = {
      {"10.0.0.7", 1, {10, 0, 0, 7}},
      {"127.0.0.1", 1, {127, 0, 0, 1}},
      {"300.1.2.3", 1, {44, 1, 2, 3}},     // low 8 bits
      {"12abc.1.1.1", 1, {12, 1, 1, 1}},   // leading digits
      {"1.2.3.4.5", 1, {1, 2, 3, 4}},      // the fourth part is "4.5"
      {"a.b..", 1, {0, 0, 0, 0}},
      {"1.2.3", 0, {0, 0, 0, 0}},          // fewer than three dots: unusable
      {"localhost", 0, {0, 0, 0, 0}},
      {"", 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from nines so that a refused text must be seen to write zeros; bytes left untouched
    // would fail.
    u8 address[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseCentralHost(c.text, address), c.usable);
    EXPECT_EQ(std::vector<int>(address, address + 4), c.bytes);
  }
  // A null text counts as unusable like an empty one, and the address is cleared as well.
  u8 address[4] = {9, 9, 9, 9};
  EXPECT_EQ(ParseCentralHost(nullptr, address), 0);
  EXPECT_EQ(std::vector<int>(address, address + 4), std::vector<int>(4, 0));
}

// Trailing spaces, the Korean texts and each table's own spelling of "unknown error".
TEST(CentralErrorTexts, TablesKeepTheirExactTexts) {
  struct Case {
    const char* table;
    const char* (*text)(int);
    int code;
    const char* expected;
  };
  // The same code may read differently in each table, so they can't be merged. 10093 ends in a
  // space for select but not for socket, 10055 ends in "created" or "connected", and 10061 is
  // known to connect but unknown to startup and select.
  const Case cases[] = {
      {"startup", StartupErrorText, 10036, "A blocking Windows Sockets 1.1 operation is in progress. "},
      {"startup", StartupErrorText, 10092,
       "The version of Windows Sockets support requested is not provided by this particular Windows Sockets "
       "implementation. "},
      {"startup", StartupErrorText, 10091,
       "Indicates that the underlying network subsystem is not ready for network communication."},
      {"startup", StartupErrorText, 10061, "윈속 초기화 에러"},
      {"socket", SocketErrorText, 10055, "No buffer space is available. The socket cannot be created."},
      {"socket", SocketErrorText, 10093, "A successful WSAStartup must occur before using this function."},
      {"socket", SocketErrorText, 1, "알수 없는 에러입니다."},
      {"select", SelectErrorText, 10038, "The descriptor is not a socket."},
      {"select", SelectErrorText, 10093, "A successful WSAStartup must occur before using this function. "},
      {"select", SelectErrorText, 10061, "알 수 없는 에러 입니다."},
      {"connect", ConnectErrorText, 10060, "연결 시간이 초과 되었습니다."},
      {"connect", ConnectErrorText, 10061, "서버에 연결이 안됩니다."},
      {"connect", ConnectErrorText, 10055, "No buffer space is available. The socket cannot be connected."},
      {"connect", ConnectErrorText, 10049, "The remote address is not a valid address (such as ADDR_ANY)."},
      {"receive", ReceiveErrorText, 10057, "not connected"},
      {"receive", ReceiveErrorText, 11001, "Authoritive: Host not found"},
      {"receive", ReceiveErrorText, 10022, "app version not supported by DLL"},
      {"receive", ReceiveErrorText, 10054, "알수 없는 에러 입니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.code));
    const char* got = c.text(c.code);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, c.expected);
  }
  // Where the other tables answer an unlisted code with a text, connect returns null. The format
  // beside it takes the code through its %d.
  EXPECT_EQ(ConnectErrorText(12345), nullptr);
  EXPECT_STREQ(CONNECT_UNKNOWN_FORMAT, "알 수 없는 에러 입니다.  %d");
}
