// The central-server link: send queue with scrambling, receive buffer with framing,
// the keep-alive and the synthetic PK_CLOSED. Plain C++; the socket and the clock
// are reached through centralLinkIo, which the Winsock side installs.
#pragma once
#include "client/engine/types.h"

class Arena;

const u32 CENTRAL_BUFFER_SIZE = 65536;
const u32 KEEPALIVE_MS = 120000;

// The socket's events as the window message carries them (FD_READ, FD_CONNECT, FD_CLOSE).
const u32 CENTRAL_EVENT_READ = 1;
const u32 CENTRAL_EVENT_CONNECT = 16;
const u32 CENTRAL_EVENT_CLOSE = 32;

struct CentralLink {
  u32 connected;
  u32 closed;
  u8* sendBuffer;
  u32 sendCapacity;
  u32 queued;
  u32 scrambled;
  u16 scrambleValue;
  u32 lastSendTime;
  u8* recvBuffer;  // recvCapacity + 1 bytes
  u32 recvCapacity;
  u32 filled;
  // 1 when bytes may still wait in the socket that found no room: read again once
  // a consumed packet has made room.
  u32 recvStalled;
  // 1 from the reset for a new connection until its login stream begins: nothing
  // may be queued meanwhile, as it would go out ahead of the stream.
  u32 loginDue;
  // Counts the resets: a new number for every connection to the central server.
  u32 connectionSerial;
  u8 closedHeader[6];
  u8 keepAliveHeader[6];
};
extern CentralLink centralLink;

// The socket and the clock under the link.
struct CentralLinkIo {
  // Bytes taken by the socket (1..length), 0 when it would block, -1 when it failed
  // (the link is then marked lost).
  int (*send)(const u8* data, int length);
  // Bytes read (0 when nothing), or -1 on failure (the link is then marked lost).
  int (*recv)(u8* buffer, u32 room);
  // Milliseconds of the multimedia timer clock.
  u32 (*now)();
  // Ends the current connection for good: no further send, read or event of it
  // reaches the link.
  void (*end)();
};
extern CentralLinkIo centralLinkIo;

int ResetCentralSendClock();
void InitCentralPacketTemplates();
int AllocCentralSendBuffer(u32 bytes, Arena& pool);
int AllocCentralRecvBuffer(u32 bytes, Arena& pool);
// Before every new connection: ends the old one (nothing more is sent on it or read
// from it), empties both buffers, restarts the scrambling and the keep-alive period.
void ResetCentralLink();
// The login stream of the new connection begins: packets may be queued again.
void BeginCentralLoginStream();
// Reserves a packet of `length` bytes at the end of the send queue and writes its
// magic and length; the caller fills kind and payload and flushes at once. Returns
// null, writing nothing, when the packet does not fit (the link is then marked lost,
// as by a failed send) or is shorter than its head, and while a new connection's
// login stream has not begun (the packet is dropped; the link stays as it is).
u8* AppendCentralPacket(u16 length);
// 0 when not connected or the socket would block (what was not taken stays queued,
// already scrambled); -1 when the send failed; 1 when the queue went out or was empty.
int FlushCentralSend();
void PumpCentralKeepAlive();
// The socket's events: read, connect, close (the close drains what is still unread).
void OnCentralSocketEvent(u32 event);
void OnCentralSocketRead();
const u8* PeekCentralPacket();
void ConsumeCentralPacket();
int ReleaseCentralLink();
