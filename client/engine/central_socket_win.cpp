// The central socket over Winsock: start-up, creation, address, non-blocking connect
// with window-message events, send, receive and the error messages.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_socket.h"
#include "client/engine/message_box.h"

namespace {
SOCKET centralSocket = INVALID_SOCKET;
// A connection the link has ended but whose handle is kept open until the next
// socket exists, so that the new one gets another handle and the events the old one
// posted are still told apart (OnCentralSocketMessage).
SOCKET endedSocket = INVALID_SOCKET;
char hostText[CENTRAL_HOST_ROOM];
u16 centralPort;
sockaddr_in centralAddress;

u32 MultimediaClock() { return timeGetTime(); }

// The link reads after a close too (to drain the socket); never from a socket
// the client has already closed.
int RecvIfOpen(u8* buffer, u32 room) {
  if (centralSocket == INVALID_SOCKET) return 0;
  return RecvFromCentral(buffer, room);
}
int SendIfOpen(const u8* data, int length) {
  if (centralSocket == INVALID_SOCKET) {
    centralLink.connected = 0;
    centralLink.closed = 1;
    return -1;
  }
  return SendToCentral(data, length);
}

void CloseEndedSocket() {
  if (endedSocket == INVALID_SOCKET) return;
  closesocket(endedSocket);
  endedSocket = INVALID_SOCKET;
}

// The link's reset: the current connection is ended at once; nothing is sent on it,
// read from it or taken from its events afterwards.
void EndCentralConnection() {
  CloseEndedSocket();
  if (centralSocket != INVALID_SOCKET) {
    shutdown(centralSocket, SD_BOTH);
    endedSocket = centralSocket;
    centralSocket = INVALID_SOCKET;
  }
  centralLink.connected = 0;
}
}  // namespace

int StartWinsock() {
  centralLinkIo.send = SendIfOpen;
  centralLinkIo.recv = RecvIfOpen;
  centralLinkIo.end = EndCentralConnection;
  if (!centralLinkIo.now) centralLinkIo.now = MultimediaClock;
  WSADATA data;
  int code = WSAStartup(MAKEWORD(2, 0), &data);
  if (code == 0) return 1;
  ShowMessage("윈속 초기화 에러!!", "%s", StartupErrorText(code));
  return 0;
}

void StopWinsock() {
  CloseCentralSocket();
  WSACleanup();
}

int CreateCentralSocket() {
  // The new socket is made while the old one is still open, so that it gets another
  // handle: events the old one posted and that still wait in the queue then name a
  // socket that is no longer ours and are dropped (OnCentralSocketMessage).
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  int code = s == INVALID_SOCKET ? WSAGetLastError() : 0;
  CloseCentralSocket();
  centralLink.connected = 0;
  if (s == INVALID_SOCKET) {
    ShowMessage("소켓생성 에러!!", "%s", SocketErrorText(code));
    return 0;
  }
  centralSocket = s;
  int size = PEER_SOCKET_BUFFER;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
  centralLink.closed = 0;
  return 1;
}

void SetCentralAddress(const char* host, u16 port) {
  CopyText(hostText, host);
  centralPort = port;
}

int ResolveCentralAddress() {
  std::memset(&centralAddress, 0, sizeof centralAddress);
  u8 bytes[4];
  if (!ParseCentralHost(hostText, bytes)) {
    // Not a dotted quad: no address to connect to.
    ShowMessage("연결 에러!!", "%s", ConnectErrorText(WSAEADDRNOTAVAIL));
    return 0;
  }
  centralAddress.sin_family = AF_INET;
  centralAddress.sin_port = htons(centralPort);
  std::memcpy(&centralAddress.sin_addr, bytes, 4);
  return 1;
}

int ConnectCentralSocket(void* window, u32 message) {
  if (WSAAsyncSelect(centralSocket, static_cast<HWND>(window), message, FD_READ | FD_CONNECT | FD_CLOSE) ==
      SOCKET_ERROR) {
    ShowMessage("연결 에러!!", "%s", SelectErrorText(WSAGetLastError()));
    return 0;
  }
  if (connect(centralSocket, reinterpret_cast<const sockaddr*>(&centralAddress), sizeof centralAddress) ==
      SOCKET_ERROR) {
    int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
      if (const char* text = ConnectErrorText(code))
        ShowMessage("연결 에러!!", "%s", text);
      else
        ShowMessage("연결 에러!!", CONNECT_UNKNOWN_FORMAT, code);
      return 0;
    }
  }
  centralLink.closed = 0;
  return 1;
}

void CloseCentralSocket() {
  CloseEndedSocket();
  if (centralSocket == INVALID_SOCKET) return;
  closesocket(centralSocket);
  centralLink.connected = 0;
  centralSocket = INVALID_SOCKET;
}

int SendToCentral(const u8* data, int length) {
  int n = send(centralSocket, reinterpret_cast<const char*>(data), length, 0);
  if (n != SOCKET_ERROR) return n;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  centralLink.connected = 0;
  centralLink.closed = 1;
  return -1;
}

int RecvFromCentral(u8* buffer, u32 room) {
  int n = recv(centralSocket, reinterpret_cast<char*>(buffer), static_cast<int>(room), 0);
  if (n == SOCKET_ERROR) {
    int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return 0;
    centralLink.connected = 0;
    centralLink.closed = 1;
    if (code != WSAECONNABORTED && code != WSAECONNRESET) ShowWinsockError(code);
    return -1;
  }
  buffer[n] = 0;
  return n;
}

void OnCentralSocketMessage(uintptr_t wParam, intptr_t lParam) {
  if (centralSocket == INVALID_SOCKET || static_cast<SOCKET>(wParam) != centralSocket) return;
  OnCentralSocketEvent(WSAGETSELECTEVENT(lParam));
}

void ShowWinsockError(int code) { ShowMessage("경고", "%s", ReceiveErrorText(code)); }
