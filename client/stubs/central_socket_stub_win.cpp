// Stand-in for the central socket: Winsock starts, no connection is made.
#include <winsock2.h>

#include "client/engine/central_socket.h"

int StartWinsock() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
void StopWinsock() { WSACleanup(); }
int CreateCentralSocket() { return 0; }
void SetCentralAddress(const char*, u16) {}
int ResolveCentralAddress() { return 0; }
int ConnectCentralSocket(void*, u32) { return 0; }
void CloseCentralSocket() {}
