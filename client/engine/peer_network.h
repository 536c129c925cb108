// The peer network: listening socket, connection slots and the three network threads.
// The slot framing (taking packets out of a receive buffer, appending to a send
// buffer, keeping an unsent rest) is plain C++ in peer_framing.cpp; sockets,
// threads, events, locks and files are in peer_network_win.cpp.
#pragma once
#include "client/engine/types.h"

class Arena;

const u32 PEER_SLOTS = 63;
const u16 PEER_PORT_BASE = 7824;
const u32 PEER_PORT_TRIES = 50000;
const u32 INBOUND_RECV_SIZE = 2048;
const u32 INBOUND_SEND_SIZE = 65536;  // a whole window of 62 data packets, sent at once
const u32 OUTBOUND_RECV_SIZE = 65536;
const u32 OUTBOUND_SEND_SIZE = 2048;
const u32 DEQUEUE_BUFFER_SIZE = 65536;
const u32 INBOUND_IDLE_MS = 40000;
// An inbound connection that has sent no whole packet in its first 10 s is closed.
const u32 INBOUND_FIRST_REQUEST_MS = 10000;
// Accepted connections that wait for a place while every inbound slot is taken.
const u32 INBOUND_WAITING_ROOM = 32;
const u32 SEARCH_IDLE_MS = 6000;
const u32 TRANSFER_IDLE_MS = 40000;

enum InboundState : u16 { IN_IDLE = 0, IN_UPLOADING = 2 };

// The socket address as the platform lays it out (sockaddr_in): family, port and
// IPv4 in network order, eight zero bytes.
struct PeerSocketAddress {
  u16 family;
  u16 port;
  u32 ip;
  u8 zero[8];
};
static_assert(sizeof(PeerSocketAddress) == 16, "PeerSocketAddress is a sockaddr_in");

// No open file in a slot (the platform's invalid handle value).
inline void* NoFile() { return reinterpret_cast<void*>(static_cast<intptr_t>(-1)); }

struct PeerSlot {
  i32 socket;  // -1: slot free
  PeerSocketAddress peerAddr;
  u16 port;
  u32 recvCount;
  u8* recvBuffer;
  u32 sendCount;
  u8* sendBuffer;
  u32 lastActivity;
  u16 state;  // InboundState, or the OutboundMode of an outbound slot
  u16 index;
  void* file;
  u16 chunksInFlight;
  u32 requestTime;
  u32 pingMs;
  u16 chunksThisRound;
  UserId peerId;
  // The peer closed its side: PK_CLOSED follows once the packets it sent before
  // are taken.
  u8 closePending;
  // An outbound connect completed (PK_CONNECTED was put); nothing is sent before.
  u8 connected;
  // The packet at the head of the receive buffer was put by the transport itself.
  u8 transportHead;
  // Where the next bytes of an outbound slot's partial download file go.
  u64 writeOffset;
  // Inbound: a whole packet was taken from this connection since it was accepted.
  u8 requestSeen;
  // Inbound: a table is being sent piece by piece and has pieces left.
  u8 tableUnderway;
};

struct PeerNetwork {
  PeerSlot inboundTable[PEER_SLOTS];
  PeerSlot outboundTable[PEER_SLOTS];
  PeerSlot listenSlot;
  u16 listenPort;
  void* listenEvent;
  void* acceptStopEvent;
  void* inboundEvents[PEER_SLOTS + 1];
  void* outboundEvents[PEER_SLOTS + 1];
  void* inboundLocks;   // PEER_SLOTS critical sections
  void* outboundLocks;  // PEER_SLOTS critical sections
  void* inboundTableLock;
  u32 inboundCount;
  u32 outboundCount;
  u32 uploadsOpen;
  u32 notServing;
  u8* dequeueBuffer;
  void* acceptThread;
  void* inboundThread;
  void* outboundThread;
  // The slot being dispatched and the packet just taken, for each dispatcher.
  u32 inboundCurrentSlot;
  u8* inboundCurrentPacket;
  u32 outboundCurrentSlot;
  u8* outboundCurrentPacket;
};
extern PeerNetwork peerNetwork;

int StartPeerNetwork(Arena& pool);
void StopPeerNetwork();

// Inbound side.
int AddInboundConnection(i32 socket, const PeerSocketAddress& address);
int CloseInboundConnection(u32 slot);
// The interface thread's part of accepting while the table is full: each connection
// that waits takes the place of the connection that has gone longest without a whole
// request (an uploading one, or one with a request under way, never gives way).
void AdmitWaitingConnections();
// Accepted connections waiting for a place.
u32 WaitingConnectionCount();
u32 OpenUploadFile(u32 slot, const char* folder, const char* name, u64 offset, u16 uploadIndex);
u32 ReadUploadChunk(u32 slot, u8* buffer, u32* count);
u16 GetInboundState(u32 slot);
u16 GetInboundUploadIndex(u32 slot);

// Shared by both tables.
u8* DequeueInboundPacket(u32 slot);
u8* DequeueOutboundPacket(u32 slot);
// A new packet of `length` bytes at the end of the send buffer, head written; null
// for a bad or free slot, or when it does not fit into the free room.
u8* AppendInboundPacket(u32 slot, u16 length);
u8* AppendOutboundPacket(u32 slot, u16 length);
// Free room of the send buffer; 0 for a bad or free slot.
u32 InboundSendRoom(u32 slot);
u32 OutboundSendRoom(u32 slot);
void FlushInboundSend(u32 slot);
void FlushOutboundSend(u32 slot);
// Sends what every open slot of both tables still holds; the dispatchers run it on
// every pass, so bytes a full socket refused go out without waiting for an append.
void FlushPendingSends();

void RefreshTransferTip();

// The dispatchers (the personal server's answers and the asking side).
void DispatchInboundPackets();
void DispatchOutboundPackets();

// Downloads (outbound slots in download mode) and uploads (inbound slots uploading)
// in progress.
int CountDownloadsInProgress();
int CountUploadsInProgress();
