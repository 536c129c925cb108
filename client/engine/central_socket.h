// The central socket: Winsock start-up, connect with window-message events, send,
// receive, and the texts of their error codes.
#pragma once
#include "client/engine/types.h"

const int PEER_SOCKET_BUFFER = 65536;
const u32 CENTRAL_HOST_ROOM = 128;

// Winsock side (central_socket_win.cpp).
int StartWinsock();
void StopWinsock();
int CreateCentralSocket();
void SetCentralAddress(const char* host, u16 port);
int ResolveCentralAddress();
int ConnectCentralSocket(void* window, u32 message);
void CloseCentralSocket();
// Bytes taken (1..length), 0 when the socket would block, -1 when it failed.
int SendToCentral(const u8* data, int length);
// Bytes read (0 when nothing), -1 on failure; writes a zero after the data.
int RecvFromCentral(u8* buffer, u32 room);
void ShowWinsockError(int code);
// The window message of the socket's events: wParam the socket, lParam the event.
// Events of a socket that is no longer the central socket (queued before it was
// closed or replaced) are dropped.
void OnCentralSocketMessage(uintptr_t wParam, intptr_t lParam);

// Plain side (central_socket.cpp): the texts shown for each operation's codes.
const char* StartupErrorText(int code);
const char* SocketErrorText(int code);
const char* SelectErrorText(int code);
// Null for a code without a text of its own: then "알 수 없는 에러 입니다.  %d".
const char* ConnectErrorText(int code);
const char* ReceiveErrorText(int code);
extern const char CONNECT_UNKNOWN_FORMAT[];

// Reads a dotted-quad text into four address bytes (a.b.c.d as a, b, c, d). Each of
// the first four parts reads as a decimal number (leading digits, else 0) whose low
// 8 bits are kept; text after a fourth dot stays in the fourth part. Returns 0, with
// the bytes zero, for a text with fewer than three dots.
int ParseCentralHost(const char* text, u8 address[4]);
