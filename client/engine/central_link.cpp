// The central link's byte layer: queue, scrambling, framing, keep-alive.
#include "client/engine/central_link.h"

#include <cstring>

#include "client/engine/arena.h"
#include "client/engine/central_packets.h"
#include "client/engine/central_wire_values.h"

CentralLink centralLink;
CentralLinkIo centralLinkIo = {nullptr, nullptr, nullptr, nullptr};

static u32 Now() { return centralLinkIo.now ? centralLinkIo.now() : 0; }

static void MarkLost() {
  centralLink.connected = 0;
  centralLink.closed = 1;
}

int ResetCentralSendClock() {
  centralLink.lastSendTime = Now();
  centralLink.scrambleValue = CENTRAL_SCRAMBLE_START;
  return 1;
}

void InitCentralPacketTemplates() {
  WritePacketHeader(centralLink.closedHeader, PACKET_HEADER_SIZE, PK_CLOSED);
  WritePacketHeader(centralLink.keepAliveHeader, PACKET_HEADER_SIZE, PK_KEEPALIVE);
}

int AllocCentralSendBuffer(u32 bytes, Arena& pool) {
  if (bytes == 0) return 0;
  u8* p = static_cast<u8*>(pool.Alloc(bytes));
  if (!p) return 0;
  centralLink.sendBuffer = p;
  centralLink.sendCapacity = bytes;
  centralLink.queued = 0;
  centralLink.scrambled = 0;
  centralLink.scrambleValue = CENTRAL_SCRAMBLE_START;
  return 1;
}

int AllocCentralRecvBuffer(u32 bytes, Arena& pool) {
  if (bytes == 0 || bytes == 0xFFFFFFFFu) return 0;
  u8* p = static_cast<u8*>(pool.Alloc(bytes + 1));
  if (!p) return 0;
  centralLink.recvBuffer = p;
  centralLink.recvCapacity = bytes;
  centralLink.filled = 0;
  centralLink.recvStalled = 0;
  return 1;
}

void ResetCentralLink() {
  if (centralLinkIo.end) centralLinkIo.end();
  centralLink.connected = 0;
  centralLink.closed = 0;
  // The new connection has sent nothing yet: no keep-alive may go ahead of its login.
  centralLink.lastSendTime = Now();
  centralLink.filled = 0;
  centralLink.recvStalled = 0;
  centralLink.queued = 0;
  centralLink.scrambled = 0;
  centralLink.scrambleValue = CENTRAL_SCRAMBLE_START;
  centralLink.loginDue = 1;
  ++centralLink.connectionSerial;
}

void BeginCentralLoginStream() { centralLink.loginDue = 0; }

u8* AppendCentralPacket(u16 length) {
  CentralLink& l = centralLink;
  if (l.loginDue) return nullptr;
  if (length < PACKET_HEADER_SIZE || !l.sendBuffer || length > l.sendCapacity - l.queued) {
    MarkLost();
    return nullptr;
  }
  u8* p = l.sendBuffer + l.queued;
  l.queued += length;
  PutU16(p, PACKET_MAGIC);
  PutU16(p + 2, length);
  return p;
}

int FlushCentralSend() {
  CentralLink& l = centralLink;
  if (!l.connected) return 0;
  if (l.queued == 0) return 1;
  for (u32 i = l.scrambled; i < l.queued; ++i) {
    l.sendBuffer[i] ^= static_cast<u8>(l.scrambleValue);
    ++l.scrambleValue;
  }
  l.scrambled = l.queued;
  while (l.queued > 0) {
    int n = centralLinkIo.send ? centralLinkIo.send(l.sendBuffer, static_cast<int>(l.queued)) : 0;
    if (n < 0) {
      MarkLost();
      return -1;
    }
    if (n == 0) return 0;
    u32 sent = static_cast<u32>(n) < l.queued ? static_cast<u32>(n) : l.queued;
    l.lastSendTime = Now();
    // The unsent rest stays at the front, already scrambled, for the next send.
    std::memmove(l.sendBuffer, l.sendBuffer + sent, l.queued - sent);
    l.queued -= sent;
    l.scrambled -= sent;
  }
  return 1;
}

void PumpCentralKeepAlive() {
  FlushCentralSend();
  CentralLink& l = centralLink;
  if (l.connected != 1) return;
  u32 now = Now();
  if (now - l.lastSendTime < KEEPALIVE_MS) return;
  if (u8* p = AppendCentralPacket(PACKET_HEADER_SIZE)) {
    std::memcpy(p, l.keepAliveHeader, PACKET_HEADER_SIZE);
    FlushCentralSend();
  }
  l.lastSendTime = now;
}

// Reads what fits into the receive buffer and unscrambles it. Returns the bytes read.
static int ReadIntoBuffer() {
  CentralLink& l = centralLink;
  if (!l.recvBuffer) return 0;
  u32 room = l.recvCapacity - l.filled;
  if (room == 0) {
    // A read of 0 bytes would bring no further read event: wait for room.
    l.recvStalled = 1;
    return 0;
  }
  int n = centralLinkIo.recv ? centralLinkIo.recv(l.recvBuffer + l.filled, room) : 0;
  if (n <= 0) return 0;
  u32 got = static_cast<u32>(n) < room ? static_cast<u32>(n) : room;
  u8* p = l.recvBuffer + l.filled;
  for (u32 i = 0; i < got; ++i) p[i] ^= CENTRAL_RECV_XOR;
  l.filled += got;
  if (got == room) l.recvStalled = 1;
  return static_cast<int>(got);
}

void OnCentralSocketRead() {
  if (!centralLink.connected) return;
  ReadIntoBuffer();
}

// What is still unread when the peer closes would be lost once the link counts as
// closed: take it into the buffer first, as far as it fits.
static void DrainBeforeClose() {
  centralLink.recvStalled = 0;
  while (ReadIntoBuffer() > 0 && !centralLink.recvStalled) {
  }
}

void OnCentralSocketEvent(u32 event) {
  switch (event) {
    case CENTRAL_EVENT_READ: OnCentralSocketRead(); break;
    case CENTRAL_EVENT_CONNECT: centralLink.connected = 1; break;
    case CENTRAL_EVENT_CLOSE:
      if (centralLink.connected) DrainBeforeClose();
      MarkLost();
      break;
    default: break;
  }
}

static const u8* HandOutClosed() {
  CentralLink& l = centralLink;
  std::memcpy(l.recvBuffer, l.closedHeader, PACKET_HEADER_SIZE);
  l.filled = PACKET_HEADER_SIZE;
  l.recvStalled = 0;
  return l.recvBuffer;
}

const u8* PeekCentralPacket() {
  CentralLink& l = centralLink;
  if (!l.recvBuffer) return nullptr;
  switch (CheckFrame(l.recvBuffer, l.filled)) {
    case FRAME_BROKEN: return HandOutClosed();
    case FRAME_COMPLETE: return l.recvBuffer;
    case FRAME_INCOMPLETE: break;
  }
  if (!l.closed) return nullptr;
  l.closed = 0;
  return HandOutClosed();
}

void ConsumeCentralPacket() {
  CentralLink& l = centralLink;
  if (!l.recvBuffer || CheckFrame(l.recvBuffer, l.filled) != FRAME_COMPLETE) return;
  u32 length = PacketLength(l.recvBuffer);
  l.filled -= length;
  std::memmove(l.recvBuffer, l.recvBuffer + length, l.filled);
  if (l.recvStalled) {
    // The socket may hold more than there was room for. After a close, those bytes
    // are still read (the socket stays open until the client closes it).
    l.recvStalled = 0;
    ReadIntoBuffer();
  }
}

int ReleaseCentralLink() { return 1; }
