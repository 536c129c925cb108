// The peer network's sockets, threads, events, locks and files.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>

#include "client/engine/arena.h"
#include "client/engine/central_socket.h"
#include "client/engine/clock.h"
#include "client/engine/credit.h"
#include "client/engine/message_box.h"
#include "client/engine/peer_deps.h"
#include "client/engine/peer_framing.h"
#include "client/engine/peer_handlers.h"
#include "client/engine/peer_network.h"
#include "client/engine/peer_packets.h"
#include "client/engine/personal_server.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/settings.h"
#include "client/engine/tick.h"
#include "client/engine/ui_calls.h"

// Accepts peer connections, opens outgoing ones and moves their bytes between sockets, slot
// buffers and files. An accept thread puts new sockets into the inbound table or, when it is full,
// a waiting room, and one receive thread per table fills the slots' receive buffers. The interface
// side takes packets out through one shared dequeue buffer, appends replies to the send buffers
// and flushes them. Receive buffers are guarded by a lock per slot, while send buffers are used
// without one, so appending, flushing and closing belong on a single thread. StartPeerNetwork must
// succeed first, and StopPeerNetwork joins the threads before it releases what they use.
static_assert(sizeof(PeerSocketAddress) == sizeof(sockaddr_in), "PeerSocketAddress is a sockaddr_in");
// Slots keep their socket as an i32, so a wider handle would be cut short when it is stored.
static_assert(sizeof(SOCKET) == sizeof(i32), "sockets are 32-bit handles here");

// Where both are needed, inboundTableLock is taken before a slot's lock; the opposite order could
// deadlock with PlaceInbound or CloseInbound.
static CRITICAL_SECTION inboundLocks[PEER_SLOTS];
static CRITICAL_SECTION outboundLocks[PEER_SLOTS];
static CRITICAL_SECTION inboundTableLock;
// Entering a critical section that was never initialised is undefined, so calls that may come
// before a complete start, or after a stop, test this first.
static bool locksMade = false;

namespace {

PeerSlot& In(u32 i) { return peerNetwork.inboundTable[i]; }
PeerSlot& Out(u32 i) { return peerNetwork.outboundTable[i]; }
SOCKET Sock(const PeerSlot& s) { return static_cast<SOCKET>(static_cast<u32>(s.socket)); }
// With 32-bit handles -1 has the same bits as INVALID_SOCKET, so this one value marks a free slot.
bool Open(const PeerSlot& s) { return s.socket != -1; }

// May be called repeatedly: the handle is reset to NoFile(), so a second call closes nothing.
void CloseFile(PeerSlot& s) {
  if (s.file != NoFile()) CloseHandle(static_cast<HANDLE>(s.file));
  s.file = NoFile();
}

void TuneSocket(SOCKET s) {
  int size = PEER_SOCKET_BUFFER;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
  // Small requests and acknowledgements: Nagle's algorithm and delayed ACKs together
  // would stall a chunk-and-ack transfer.
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
}

int TakeBuffers(Arena& pool) {
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    PeerSlot& in = In(i);
    PeerSlot& out = Out(i);
    in.socket = out.socket = -1;
    in.recvBuffer = static_cast<u8*>(pool.Alloc(INBOUND_RECV_SIZE));
    in.sendBuffer = static_cast<u8*>(pool.Alloc(INBOUND_SEND_SIZE));
    out.recvBuffer = static_cast<u8*>(pool.Alloc(OUTBOUND_RECV_SIZE));
    out.sendBuffer = static_cast<u8*>(pool.Alloc(OUTBOUND_SEND_SIZE));
    if (!in.recvBuffer || !in.sendBuffer || !out.recvBuffer || !out.sendBuffer) return 0;
    ResetSlotCounters(in);
    ResetSlotCounters(out);
    in.state = out.state = 0;
    in.index = out.index = NONE_INDEX;
    in.file = out.file = NoFile();
    out.peerId[0] = out.peerId[12] = 0;
  }
  // One buffer serves both tables, so a dequeued packet is valid only until the next dequeue from
  // either of them.
  peerNetwork.dequeueBuffer = static_cast<u8*>(pool.Alloc(DEQUEUE_BUFFER_SIZE));
  return peerNetwork.dequeueBuffer != nullptr;
}

// Moves what the socket holds into the slot's receive buffer, as far as it fits.
// Returns the bytes taken; PK_CLOSED is put on a receive error or when more bytes
// wait than the buffer has room for, and a graceful end marks the close pending.
u32 ReceiveInto(PeerSlot& s, u32 size) {
  SOCKET sock = Sock(s);
  u32 got = 0;
  // A full buffer must skip the recv: asking for 0 bytes can return 0, which would be taken for a
  // graceful end.
  if (s.recvCount < size) {
    int n = recv(sock, reinterpret_cast<char*>(s.recvBuffer + s.recvCount), static_cast<int>(size - s.recvCount), 0);
    if (n > 0) {
      got = static_cast<u32>(n);
      s.recvCount += got;
    } else if (n == 0) {
      s.closePending = 1;
      return 0;
    } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
      PutClosedPacket(s);
      return 0;
    }
  }
  u_long waiting = 0;
  // Checked after the recv, against the room that is left. With size 1000, 900 bytes held and 300
  // waiting, recv takes 100, the room is 0 and 200 still wait, so the connection is marked closed.
  if (ioctlsocket(sock, FIONREAD, &waiting) == 0 && waiting > size - s.recvCount) {
    PutClosedPacket(s);
    return 0;
  }
  return got;
}

// One WM_INBOUND_PACKETS at a time; the interface thread clears the mark before
// its pass, so a packet that comes during the pass posts again.
void WakeInterfaceForInbound() {
  HWND window = static_cast<HWND>(MainWindowHandle());
  // The window is tested first, so the mark is not taken when there is nobody to post to. If the
  // post fails the mark is given back, or later packets would find it taken and post nothing.
  if (!window || !TakeInboundWake()) return;
  if (!PostMessageA(window, WM_INBOUND_PACKETS, 0, 0)) ReleaseInboundWake();
}

// What ReceiveLoop and ServeSlot need to serve either table. The events array has PEER_SLOTS + 1
// entries: one for each slot and, last, the thread's stop event.
struct TableDesc {
  PeerSlot* slots;
  void** events;
  CRITICAL_SECTION* locks;
  u32 recvSize;
  bool outbound;
};

// Reads slot i and acts on its reported events, under the slot's lock.
void ServeSlot(const TableDesc& t, u32 i, bool enumerate) {
  EnterCriticalSection(&t.locks[i]);
  PeerSlot& s = t.slots[i];
  // The connection may have been closed between the event and the taking of the lock.
  if (!Open(s)) {
    LeaveCriticalSection(&t.locks[i]);
    return;
  }
  WSANETWORKEVENTS ev;
  ev.lNetworkEvents = 0;
  // A sweep passes enumerate as false and leaves the recorded events alone, so a connect or close
  // is still reported when its own event is served. A failed query counts as no events, and the
  // slot is still read if it is connected.
  if (enumerate && WSAEnumNetworkEvents(Sock(s), nullptr, &ev) != 0) ev.lNetworkEvents = 0;
  bool go = true;
  if (t.outbound && (ev.lNetworkEvents & FD_CONNECT)) {
    if (ev.iErrorCode[FD_CONNECT_BIT] == 0) {
      PutConnectedPacket(s);
      s.closePending = 0;
      s.connected = 1;
    } else {
      go = false;  // a failed connect ends by the idle limit
    }
  }
  // Before the connect completed there is nothing to read.
  if (t.outbound && !s.connected) go = false;
  if (go) {
    // Always read: FD_READ comes again only after a recv, and bytes that arrived
    // before the socket was tied to its event are reported by nothing else.
    ReceiveInto(s, t.recvSize);
    if (ev.lNetworkEvents & FD_CLOSE) {
      // Data may still wait behind the close notice. ReceiveInto returns 0 once the socket is
      // empty, ended or failed, or the buffer is full, so the loop ends.
      while (ReceiveInto(s, t.recvSize) > 0) {
      }
      s.closePending = 1;
    }
  }
  // An uploading connection with a whole packet (an acknowledgement, as a rule) is
  // served at once rather than at the next tick. The state is only read here, as a
  // hint: a stale value costs one pass too many or leaves the packet to the tick.
  bool wake = !t.outbound && *static_cast<volatile const u16*>(&s.state) == IN_UPLOADING && HoldsWholePacket(s);
  LeaveCriticalSection(&t.locks[i]);
  if (wake) WakeInterfaceForInbound();
}

// The platform may drop a network event now and then; a short wait lets every open
// slot be read again so that a lost notice never stalls a connection.
const DWORD RECEIVE_SWEEP_MS = 100;
// The same precaution for the listener: after a quiet 50 ms the accept loop runs even though no
// event was seen.
const DWORD ACCEPT_SWEEP_MS = 50;

DWORD WINAPI ReceiveLoop(const TableDesc& t) {
  for (;;) {
    // The platform waits on at most 64 events, so PEER_SLOTS may not exceed 63. If several are
    // set, the lowest index is returned and the others stay set for the next round; the stop event
    // comes last and is seen once no slot event is set.
    DWORD r = WSAWaitForMultipleEvents(PEER_SLOTS + 1, reinterpret_cast<WSAEVENT*>(t.events), FALSE, RECEIVE_SWEEP_MS,
                                       FALSE);
    if (r == WSA_WAIT_FAILED) return 0;
    if (r == WSA_WAIT_TIMEOUT) {
      for (u32 i = 0; i < PEER_SLOTS; ++i) ServeSlot(t, i, false);
      continue;
    }
    if (r < WSA_WAIT_EVENT_0 || r > WSA_WAIT_EVENT_0 + PEER_SLOTS) continue;
    u32 i = r - WSA_WAIT_EVENT_0;
    if (i == PEER_SLOTS) return 0;
    // Reset before the slot is served: an event that comes during the pass sets it again, whereas
    // a reset afterwards would wipe that notice out.
    WSAResetEvent(t.events[i]);
    ServeSlot(t, i, true);
  }
}

DWORD WINAPI InboundRecvThread(void*) {
  TableDesc t = {peerNetwork.inboundTable, peerNetwork.inboundEvents, inboundLocks, INBOUND_RECV_SIZE, false};
  return ReceiveLoop(t);
}

DWORD WINAPI OutboundRecvThread(void*) {
  TableDesc t = {peerNetwork.outboundTable, peerNetwork.outboundEvents, outboundLocks, OUTBOUND_RECV_SIZE, true};
  return ReceiveLoop(t);
}

// Connections accepted while every inbound slot was taken, oldest first, until the
// interface thread finds them a place (guarded by inboundTableLock).
struct WaitingConnection {
  SOCKET socket;
  PeerSocketAddress address;
  // Becomes the slot's lastActivity when the connection is placed, so the time spent waiting
  // counts as idle time.
  u32 acceptedAt;
};
WaitingConnection waitingRoom[INBOUND_WAITING_ROOM];
u32 waitingCount = 0;

// The caller holds inboundTableLock. The socket is closed here, so a connection that has been
// given a slot must be taken out of the room another way.
void DropWaiting(u32 at) {
  closesocket(waitingRoom[at].socket);
  // Closes the gap and keeps the order by age: with 4 waiting and at 0, the 3 later entries move
  // down by one; with a single entry nothing moves.
  std::memmove(&waitingRoom[at], &waitingRoom[at + 1], (waitingCount - at - 1) * sizeof waitingRoom[0]);
  --waitingCount;
}

// A full room gives up its oldest connection, so that the newest ones get a place.
void HoldForPlace(SOCKET s, const PeerSocketAddress& address) {
  // Not tied to the listener's event while it waits: its bytes are read once placed.
  WSAEventSelect(s, nullptr, 0);
  EnterCriticalSection(&inboundTableLock);
  if (waitingCount == INBOUND_WAITING_ROOM) DropWaiting(0);
  waitingRoom[waitingCount++] = {s, address, NowMs()};
  LeaveCriticalSection(&inboundTableLock);
  WakeInterfaceForInbound();
}

DWORD WINAPI PeerAcceptThread(void*) {
  WSAEVENT set[2] = {peerNetwork.listenEvent, peerNetwork.acceptStopEvent};
  SOCKET listener = Sock(peerNetwork.listenSlot);
  for (;;) {
    DWORD r = WSAWaitForMultipleEvents(2, set, FALSE, ACCEPT_SWEEP_MS, FALSE);
    if (r == WSA_WAIT_FAILED || r == WSA_WAIT_EVENT_0 + 1) return 0;
    // A timeout falls through to the accept loop as well, while the stop event at index 1 has
    // already ended the thread.
    if (r == WSA_WAIT_EVENT_0) {
      WSAResetEvent(set[0]);
      WSANETWORKEVENTS ev;
      // Called to clear the listener's recorded events; the result is not needed, because the loop
      // below accepts until nothing waits.
      WSAEnumNetworkEvents(listener, nullptr, &ev);
    } else if (r != WSA_WAIT_TIMEOUT) {
      continue;
    }
    for (;;) {  // every connection that waits; the listener does not block
      sockaddr_in from;
      int fromLen = sizeof from;
      SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (s == INVALID_SOCKET) break;
      PeerSocketAddress address;
      std::memcpy(&address, &from, sizeof address);
      // On 0 no slot took the socket, so it still belongs to this thread, which hands it to the
      // waiting room.
      if (!AddInboundConnection(static_cast<i32>(s), address)) HoldForPlace(s, address);
    }
  }
}

u8* Dequeue(PeerSlot* table, CRITICAL_SECTION* locks, u32 slot, bool outbound) {
  if (slot >= PEER_SLOTS) return nullptr;
  EnterCriticalSection(&locks[slot]);
  PeerSlot& s = table[slot];
  if (!Open(s)) {
    LeaveCriticalSection(&locks[slot]);
    return nullptr;
  }
  // Worked out under the lock because the limit depends on what the slot is doing. TakeSlotPacket
  // gets it with the current time, so one call covers both packets and idleness.
  u32 limit = outbound ? OutboundIdleLimit(s.state) : InboundIdleLimit(s);
  TakeResult r = TakeSlotPacket(s, NowMs(), limit, peerNetwork.dequeueBuffer);
  LeaveCriticalSection(&locks[slot]);
  return r == TAKE_NONE ? nullptr : peerNetwork.dequeueBuffer;
}

// Sends until the buffer is empty or the socket takes no more. The send buffer is touched without
// the lock; the lock is taken only to put the closed packet, since the receive thread works on
// that side of the slot too.
void Flush(PeerSlot& s, CRITICAL_SECTION& lock, u32 recvSize) {
  while (Open(s) && s.sendCount > 0) {
    int n = send(Sock(s), reinterpret_cast<const char*>(s.sendBuffer), static_cast<int>(s.sendCount), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) return;  // the rest waits for the next pass
      EnterCriticalSection(&lock);
      PutClosedPacket(s);
      LeaveCriticalSection(&lock);
      // The unsent bytes are dropped so that later passes do not try the dead socket again. The
      // slot itself stays open until it is closed by a separate call.
      s.sendCount = 0;
      return;
    }
    if (n <= 0) return;
    // With 1000 bytes queued and 600 accepted, 400 remain and the loop tries those next.
    ConsumeSent(s, static_cast<u32>(n));  // a partial send keeps its unsent rest
  }
}

void SetSearchIdle() {
  SetSearchProgress(100, 100);
  ResetSearchButton();
}

void CloseSearchConnections() {
  for (u32 i = 0; i < PEER_SLOTS; ++i)
    if (Open(Out(i)) && Out(i).state == MODE_SEARCH) CloseOutboundConnection(i);
}

// Checks all that is needed before records.downloads may be indexed with the slot's index: slot
// range, open socket, download mode, index range and the table itself.
bool DownloadSlot(u32 slot) {
  return slot < PEER_SLOTS && Open(Out(slot)) && Out(slot).state == MODE_DOWNLOAD && Out(slot).index < MAX_DOWNLOADS &&
         records.downloads;
}

// Returns 0 or a Windows error code. The slot gets the handle only on success, and a handle it
// already held would be overwritten, so callers close the old file first.
u32 OpenPartialFile(PeerSlot& s, const char* downloadFolder, u64* size) {
  const DownloadRecord& r = records.downloads[s.index];
  char path[MAX_PATH];
  if (!BuildPartialPath(path, sizeof path, downloadFolder, r.subfolder, r.fileName)) return ERROR_FILENAME_EXCED_RANGE;
  // OPEN_ALWAYS keeps the content of an existing partial file, which is what makes resuming
  // possible, and creates an empty one otherwise. Share mode 0 keeps others from opening the file
  // during the transfer.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  LARGE_INTEGER length;
  if (!GetFileSizeEx(h, &length)) {
    u32 e = GetLastError();
    CloseHandle(h);
    return e;
  }
  s.file = h;
  *size = static_cast<u64>(length.QuadPart);
  return 0;
}

}  // namespace

// Returns 1 when the network runs. A failing step returns 0 at once without undoing the earlier
// ones; StopPeerNetwork is what releases events, locks and sockets.
int StartPeerNetwork(Arena& pool) {
  PeerNetwork& n = peerNetwork;
  n.notServing = 1;
  n.inboundCount = n.outboundCount = 0;
  n.listenSlot.socket = -1;
  if (!TakeBuffers(pool)) {
    ShowMessage("에러", "버퍼 메모리가 모자랍니다.");
    return 0;
  }
  n.listenEvent = WSACreateEvent();
  n.acceptStopEvent = WSACreateEvent();
  // One event more than there are slots: entry PEER_SLOTS is the stop event of that table's
  // receive thread.
  for (u32 i = 0; i <= PEER_SLOTS; ++i) {
    n.inboundEvents[i] = WSACreateEvent();
    n.outboundEvents[i] = WSACreateEvent();
  }
  InitializeCriticalSection(&inboundTableLock);
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    InitializeCriticalSection(&inboundLocks[i]);
    InitializeCriticalSection(&outboundLocks[i]);
  }
  locksMade = true;
  n.inboundLocks = inboundLocks;
  n.outboundLocks = outboundLocks;
  n.inboundTableLock = &inboundTableLock;

  SearchState& ss = searchState;
  ss.probes = static_cast<SearchProbe*>(pool.Alloc(SEARCH_TARGETS * sizeof(SearchProbe)));
  if (!ss.probes) {
    ShowMessage("에러", "버퍼 메모리가 모자랍니다.");
    return 0;
  }
  std::memset(ss.probes, 0, SEARCH_TARGETS * sizeof(SearchProbe));
  ss.searching = ss.allPagesReceived = ss.probesTotal = ss.probesDone = ss.probesPending = ss.probesActive = 0;
  n.uploadsOpen = 0;

  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener == INVALID_SOCKET) {
    ShowMessage("소켓생성 에러!!", "error code %d", WSAGetLastError());
    return 0;
  }
  n.listenSlot.socket = static_cast<i32>(listener);
  sockaddr_in bindAddr;
  std::memset(&bindAddr, 0, sizeof bindAddr);
  bindAddr.sin_family = AF_INET;
  bindAddr.sin_addr.s_addr = htonl(INADDR_ANY);
  n.listenPort = PEER_PORT_BASE;
  // Moves up one port at a time while the port is in use, and gives up at any other error. With 3
  // tries from port P it tests P, P+1 and P+2.
  for (u32 tries = 0; tries < PEER_PORT_TRIES; ++tries) {
    bindAddr.sin_port = htons(n.listenPort);
    if (bind(listener, reinterpret_cast<sockaddr*>(&bindAddr), sizeof bindAddr) == 0) break;
    int e = WSAGetLastError();
    if (e != WSAEADDRINUSE) {
      ShowMessage("bind( tcpSocket) failed", "%d is the error", e);
      return 0;
    }
    // Not advanced after the last try, so listenPort names a port that was really tested. If all
    // were taken the socket stays unbound, and the listen below fails and reports it.
    if (tries + 1 < PEER_PORT_TRIES) ++n.listenPort;
  }
  std::memcpy(&n.listenSlot.peerAddr, &bindAddr, sizeof bindAddr);
  if (listen(listener, 5) != 0) {
    ShowMessage("listen error", "listen error code=%d", WSAGetLastError());
    return 0;
  }
  // Also switches the listener to non-blocking mode, without which the accept loop would hang on
  // its last call and never see the stop event.
  WSAEventSelect(listener, n.listenEvent, FD_ALL_EVENTS);
  // The threads start last because they use the events, locks, buffers and listener prepared above
  // as soon as they run.
  n.acceptThread = CreateThread(nullptr, 0, PeerAcceptThread, nullptr, 0, nullptr);
  n.inboundThread = CreateThread(nullptr, 0, InboundRecvThread, nullptr, 0, nullptr);
  n.outboundThread = CreateThread(nullptr, 0, OutboundRecvThread, nullptr, 0, nullptr);
  return 1;
}

// Signals the thread and waits without limit for it to end. Do not call it while holding a slot or
// table lock, since the thread may need that lock before it reaches its stop event.
static void StopThread(void*& thread, void* stopEvent) {
  if (stopEvent) WSASetEvent(stopEvent);
  if (thread) {
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
  }
  thread = nullptr;
}

// The accept thread ends first, so that no new connection is placed during the rest. The events
// are closed and the locks deleted only after all three threads have ended, because the threads
// wait on and enter them. The buffers came from the arena and are not freed here.
void StopPeerNetwork() {
  PeerNetwork& n = peerNetwork;
  StopThread(n.acceptThread, n.acceptStopEvent);
  StopThread(n.inboundThread, n.inboundEvents[PEER_SLOTS]);
  StopThread(n.outboundThread, n.outboundEvents[PEER_SLOTS]);
  void** singles[] = {&n.listenEvent, &n.acceptStopEvent};
  for (void** e : singles) {
    if (*e) WSACloseEvent(*e);
    *e = nullptr;
  }
  for (u32 i = 0; i <= PEER_SLOTS; ++i) {
    if (n.inboundEvents[i]) WSACloseEvent(n.inboundEvents[i]);
    if (n.outboundEvents[i]) WSACloseEvent(n.outboundEvents[i]);
    n.inboundEvents[i] = n.outboundEvents[i] = nullptr;
  }
  if (locksMade) {
    EnterCriticalSection(&inboundTableLock);
    while (waitingCount) DropWaiting(0);
    LeaveCriticalSection(&inboundTableLock);
    for (u32 i = 0; i < PEER_SLOTS; ++i) {
      DeleteCriticalSection(&inboundLocks[i]);
      DeleteCriticalSection(&outboundLocks[i]);
    }
    DeleteCriticalSection(&inboundTableLock);
    locksMade = false;
  }
  if (Open(n.listenSlot)) closesocket(Sock(n.listenSlot));
  n.listenSlot.socket = -1;
  // Runs without locks: the threads are gone and the critical sections no longer exist.
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    PeerSlot* pair[] = {&In(i), &Out(i)};
    for (PeerSlot* s : pair) {
      if (Open(*s)) closesocket(Sock(*s));
      s->socket = -1;
      CloseFile(*s);
      ResetSlotCounters(*s);
      s->state = 0;
      s->index = NONE_INDEX;
    }
  }
  n.inboundCount = n.outboundCount = 0;
  n.uploadsOpen = 0;
}

// Finds a free slot and claims it under the table lock, so the accept thread and
// AdmitWaitingConnections cannot pick the same one. Returns 1 once the slot owns the socket; on 0
// the socket stays with the caller.
static int PlaceInbound(i32 socketValue, const PeerSocketAddress& address, u32 acceptedAt) {
  PeerNetwork& n = peerNetwork;
  EnterCriticalSection(&inboundTableLock);
  u32 i = 0;
  if (n.inboundCount < PEER_SLOTS)
    while (i < PEER_SLOTS && Open(In(i))) ++i;
  if (n.inboundCount >= PEER_SLOTS || i == PEER_SLOTS) {
    LeaveCriticalSection(&inboundTableLock);
    return 0;
  }
  EnterCriticalSection(&inboundLocks[i]);
  PeerSlot& s = In(i);
  CloseFile(s);
  s.socket = socketValue;
  s.peerAddr = address;
  SOCKET sock = Sock(s);
  // Replaces the tie to the listener's event, which an accepted socket inherits.
  WSAEventSelect(sock, n.inboundEvents[i], FD_ALL_EVENTS);
  ResetSlotCounters(s);
  // The time of acceptance, not of placement: accepted at 1000 and placed at 4000, the connection
  // already counts as 3000 ms idle.
  s.lastActivity = acceptedAt;
  s.state = IN_IDLE;
  s.index = NONE_INDEX;
  ++n.inboundCount;
  TuneSocket(sock);
  // Bytes that came with the connection are read at once, not at the next event.
  WSASetEvent(n.inboundEvents[i]);
  LeaveCriticalSection(&inboundLocks[i]);
  LeaveCriticalSection(&inboundTableLock);
  return 1;
}

int AddInboundConnection(i32 socketValue, const PeerSocketAddress& address) {
  return PlaceInbound(socketValue, address, NowMs());
}

// Ends the upload a connection carries (under the table lock): its file closes, the
// slot no longer counts as uploading, and its record, while it still belongs to this
// slot, becomes disconnected.
static void EndUploadOfSlot(u32 slot) {
  PeerSlot& s = In(slot);
  CloseFile(s);
  // The counterpart of the count in OpenUploadFile: uploadsOpen goes down only for a slot that is
  // marked as uploading, so ending twice does not count twice.
  if (s.state != IN_UPLOADING) return;
  s.state = IN_IDLE;
  if (peerNetwork.uploadsOpen) --peerNetwork.uploadsOpen;
  EndSlotUpload(slot, s.index);
}

// Closes an inbound connection; with onlyIfItGivesWay, only while it may still give
// its place (checked under its lock, so a request that has just arrived keeps it).
static int CloseInbound(u32 slot, bool onlyIfItGivesWay) {
  if (slot >= PEER_SLOTS) return 0;
  PeerNetwork& n = peerNetwork;
  EnterCriticalSection(&inboundTableLock);
  PeerSlot& s = In(slot);
  if (!Open(s)) {
    LeaveCriticalSection(&inboundTableLock);
    return 0;
  }
  EnterCriticalSection(&inboundLocks[slot]);
  if (onlyIfItGivesWay && !MayGiveWay(s)) {
    LeaveCriticalSection(&inboundLocks[slot]);
    LeaveCriticalSection(&inboundTableLock);
    return 0;
  }
  // Closed under the slot's lock, so the receive thread cannot be reading from the handle, nor use
  // its number after the system has given it to another socket.
  closesocket(Sock(s));
  s.socket = -1;
  ResetSlotCounters(s);
  LeaveCriticalSection(&inboundLocks[slot]);
  if (n.inboundCount) --n.inboundCount;
  // Needs s.index to find the upload record, so the index is cleared only afterwards.
  EndUploadOfSlot(slot);
  LeaveCriticalSection(&inboundTableLock);
  s.index = NONE_INDEX;
  RefreshTransferTip();
  return 1;
}

int CloseInboundConnection(u32 slot) { return CloseInbound(slot, false); }

// The open slot that has gone longest without a whole request and may give way; -1.
static int PickGivingWay() {
  u32 now = NowMs();
  int best = -1;
  u32 bestAge = 0;
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    EnterCriticalSection(&inboundLocks[i]);
    const PeerSlot& s = In(i);
    if (Open(s) && MayGiveWay(s)) {
      // Unsigned subtraction stays right when the millisecond clock wraps: a last activity at
      // 0xFFFFFFFB and a now of 5 give an age of 10.
      u32 age = now - s.lastActivity;
      if (best < 0 || age > bestAge) {
        best = static_cast<int>(i);
        bestAge = age;
      }
    }
    LeaveCriticalSection(&inboundLocks[i]);
  }
  return best;
}

void AdmitWaitingConnections() {
  if (!locksMade) return;
  // Bounded: the accept thread may take a freed slot first.
  for (u32 round = 0; round < 2 * PEER_SLOTS; ++round) {
    EnterCriticalSection(&inboundTableLock);
    u32 now = NowMs();
    // One that waited its first-request time out goes, as it would have in a slot.
    while (waitingCount && now - waitingRoom[0].acceptedAt >= INBOUND_FIRST_REQUEST_MS) DropWaiting(0);
    if (!waitingCount) {
      LeaveCriticalSection(&inboundTableLock);
      return;
    }
    // A copy, because the room may change once the lock is released.
    WaitingConnection w = waitingRoom[0];
    bool full = peerNetwork.inboundCount >= PEER_SLOTS;
    LeaveCriticalSection(&inboundTableLock);
    if (full) {
      int victim = PickGivingWay();
      if (victim < 0) return;  // everyone is busy: it waits
      // May close nothing if a request arrived in the meantime; the placement below then fails and
      // the next round picks again.
      CloseInbound(static_cast<u32>(victim), true);
    }
    // Placed only while it is still the room's oldest (the lock was let go).
    EnterCriticalSection(&inboundTableLock);
    // While the lock was free, the accept thread may have dropped the oldest connection from a
    // full room. Placing the copy would then put a closed socket into a slot.
    bool same = waitingCount && waitingRoom[0].socket == w.socket;
    // PlaceInbound enters the table lock a second time, which a critical section allows for the
    // thread that owns it. If it finds no slot, the connection keeps its place at the front.
    if (same && PlaceInbound(static_cast<i32>(w.socket), w.address, w.acceptedAt)) {
      // Removed by hand rather than with DropWaiting, which would close the socket the slot now
      // owns.
      std::memmove(&waitingRoom[0], &waitingRoom[1], (waitingCount - 1) * sizeof waitingRoom[0]);
      --waitingCount;
    }
    LeaveCriticalSection(&inboundTableLock);
  }
}

u32 WaitingConnectionCount() {
  if (!locksMade) return 0;
  EnterCriticalSection(&inboundTableLock);
  u32 n = waitingCount;
  LeaveCriticalSection(&inboundTableLock);
  return n;
}

// Ends only the upload; the connection stays open and can carry another request. The index is
// cleared after EndUploadOfSlot has used it.
void EndInboundUpload(u32 slot) {
  if (slot >= PEER_SLOTS || !Open(In(slot))) return;
  PeerSlot& s = In(slot);
  EnterCriticalSection(&inboundTableLock);
  EndUploadOfSlot(slot);
  LeaveCriticalSection(&inboundTableLock);
  s.index = NONE_INDEX;
  s.chunksInFlight = 0;
  RefreshTransferTip();
}

// Returns 0 or a Windows error code. The slot is marked and counted as uploading before the file
// is opened, so after a failed open it remains so, without a file, until EndInboundUpload or a
// close.
u32 OpenUploadFile(u32 slot, const char* folder, const char* name, u64 offset, u16 uploadIndex) {
  if (slot >= PEER_SLOTS) return ERROR_FILE_NOT_FOUND;
  PeerSlot& s = In(slot);
  if (!Open(s)) return ERROR_INVALID_HANDLE;
  if (s.state != IN_UPLOADING) ++peerNetwork.uploadsOpen;  // counted once per connection
  s.state = IN_UPLOADING;
  s.index = uploadIndex;
  CloseFile(s);
  s.chunksInFlight = 0;
  char path[MAX_PATH];
  if (!BuildUploadPath(path, sizeof path, folder, name)) return ERROR_FILENAME_EXCED_RANGE;
  // Shared for reading: several requesters may take one file at once, while a file
  // that someone has open for writing is refused.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  s.file = h;
  // The system accepts a position beyond the end of the file; the first read then yields 0 bytes,
  // which ReadUploadChunk treats as the end.
  if (offset != 0) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) {
      u32 e = GetLastError();
      CloseFile(s);
      return e;
    }
  }
  return 0;
}

// Reads on from the current file position, so calls must follow the order of the chunks. The
// buffer must hold CHUNK_SIZE bytes, and count is set only on success.
u32 ReadUploadChunk(u32 slot, u8* buffer, u32* count) {
  if (slot >= PEER_SLOTS) return ERROR_FILE_NOT_FOUND;
  PeerSlot& s = In(slot);
  if (s.file == NoFile()) return ERROR_INVALID_HANDLE;
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(s.file), buffer, CHUNK_SIZE, &got, nullptr)) {
    u32 e = GetLastError();
    CloseFile(s);
    return e;
  }
  *count = got;
  // A short read means the end of the file. A file of exactly two chunks gives two full reads,
  // then one of 0 bytes that closes it; a call after that gets ERROR_INVALID_HANDLE.
  if (got < CHUNK_SIZE) CloseFile(s);
  return 0;
}

u8* DequeueInboundPacket(u32 slot) { return Dequeue(peerNetwork.inboundTable, inboundLocks, slot, false); }
u8* DequeueOutboundPacket(u32 slot) { return Dequeue(peerNetwork.outboundTable, outboundLocks, slot, true); }

u8* AppendInboundPacket(u32 slot, u16 length) {
  if (slot >= PEER_SLOTS || !Open(In(slot))) return nullptr;
  return AppendSlotPacket(In(slot), INBOUND_SEND_SIZE, length);
}

u8* AppendOutboundPacket(u32 slot, u16 length) {
  if (slot >= PEER_SLOTS || !Open(Out(slot))) return nullptr;
  EnterCriticalSection(&outboundLocks[slot]);
  // Read under the lock because the receive thread sets it when the connect completes.
  bool connected = Out(slot).connected;
  LeaveCriticalSection(&outboundLocks[slot]);
  if (!connected) return nullptr;  // nothing goes out before the connect completed
  return AppendSlotPacket(Out(slot), OUTBOUND_SEND_SIZE, length);
}

// A closed or invalid slot reports 0, just as a full buffer does.
u32 InboundSendRoom(u32 slot) {
  return slot < PEER_SLOTS && Open(In(slot)) ? INBOUND_SEND_SIZE - In(slot).sendCount : 0;
}
u32 OutboundSendRoom(u32 slot) {
  return slot < PEER_SLOTS && Open(Out(slot)) ? OUTBOUND_SEND_SIZE - Out(slot).sendCount : 0;
}

void FlushInboundSend(u32 slot) {
  if (slot < PEER_SLOTS) Flush(In(slot), inboundLocks[slot], INBOUND_RECV_SIZE);
}
void FlushOutboundSend(u32 slot) {
  if (slot < PEER_SLOTS) Flush(Out(slot), outboundLocks[slot], OUTBOUND_RECV_SIZE);
}

// Sends what an earlier Flush had to leave behind. The receive threads do not act on a socket
// becoming writable, so a leftover goes out only when a flush is called again.
void FlushPendingSends() {
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    if (Open(In(i)) && In(i).sendCount) FlushInboundSend(i);
    if (Open(Out(i)) && Out(i).sendCount) FlushOutboundSend(i);
  }
}

void RefreshTransferTip() {
  char tip[128];
  std::snprintf(tip, sizeof tip, searchState.searching == 1 ? "Pindo - 검색중 받는파일 : %d 보내는파일 : %d"
                                                             : "Pindo - 받는파일 : %d 보내는파일 : %d",
                CountDownloadsInProgress(), CountUploadsInProgress());
  UpdateStatusLine(tip);
}

// The personal server's dispatcher (personal_server.cpp) takes the inbound packets;
// these let it leave a request waiting while the share index is rebuilt.
u16 PeekInboundPacketKind(u32 slot) {
  if (slot >= PEER_SLOTS || !Open(In(slot))) return 0;
  EnterCriticalSection(&inboundLocks[slot]);
  // Uses the same clock and idle limit as Dequeue, so peeking and taking judge the slot alike.
  u16 kind = PeekSlotPacketKind(In(slot), NowMs(), InboundIdleLimit(In(slot)));
  LeaveCriticalSection(&inboundLocks[slot]);
  return kind;
}

// Restarts the idle time, so a slot whose request is deliberately left waiting is not taken for a
// silent one. It also makes the slot look younger to PickGivingWay.
void KeepInboundSlotFresh(u32 slot) {
  if (slot < PEER_SLOTS && Open(In(slot))) In(slot).lastActivity = NowMs();
}

void MarkInboundTableUnderway(u32 slot, int underway) {
  if (slot < PEER_SLOTS && Open(In(slot))) In(slot).tableUnderway = underway ? 1 : 0;
}

// Points into the slot itself, not into one connection: after a close the same counter serves
// whichever connection takes the slot next.
u16* InboundChunksInFlight(u32 slot) { return slot < PEER_SLOTS ? &In(slot).chunksInFlight : nullptr; }

void DispatchOutboundPackets() {
  // Done first, so that handlers find as much send room as the sockets allow.
  FlushPendingSends();
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    // Slot and packet reach the handler through peerNetwork. The packet lies in the shared buffer
    // and is overwritten by the next turn; a false result leaves the slot's other packets for a
    // later pass.
    while (u8* p = DequeueOutboundPacket(i)) {
      peerNetwork.outboundCurrentSlot = i;
      peerNetwork.outboundCurrentPacket = p;
      if (!HandleOutboundPacket()) break;
    }
    EndOutboundPass(i);
  }
}

// Outbound connections.

u16 OpenPeerConnection(u32 ip, u16 port, u16 mode, u16 index, const char* peerId) {
  PeerNetwork& n = peerNetwork;
  if (n.outboundCount >= PEER_SLOTS) return NO_SLOT;
  u32 i = 0;
  while (i < PEER_SLOTS && Open(Out(i))) ++i;
  if (i == PEER_SLOTS) return NO_SLOT;
  EnterCriticalSection(&outboundLocks[i]);
  PeerSlot& s = Out(i);
  CloseFile(s);
  SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock == INVALID_SOCKET) {
    LeaveCriticalSection(&outboundLocks[i]);
    return NO_SLOT;
  }
  TuneSocket(sock);
  // Tied to the event before the connect, so that its completion is reported; this also makes the
  // socket non-blocking.
  WSAEventSelect(sock, n.outboundEvents[i], FD_ALL_EVENTS);
  ResetSlotCounters(s);
  s.connected = 0;
  s.writeOffset = 0;
  s.lastActivity = NowMs();
  sockaddr_in to;
  std::memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  std::memcpy(&s.peerAddr, &to, sizeof to);
  s.port = port;
  s.index = index;
  s.state = mode;
  // Only a browse connection keeps an id, which is compared again when it closes. Downloads pass a
  // null peerId, so it must not be copied for them.
  if (mode == MODE_BROWSE)
    CopyText(s.peerId, 13, peerId);
  else
    s.peerId[0] = 0;
  s.peerId[12] = 0;
  s.socket = static_cast<i32>(sock);
  // WSAEWOULDBLOCK is the normal answer of a non-blocking connect. With any other error the slot
  // is freed again before it has been counted.
  if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
    closesocket(sock);
    s.socket = -1;
    s.state = MODE_NONE;
    s.index = NONE_INDEX;
    LeaveCriticalSection(&outboundLocks[i]);
    return NO_SLOT;
  }
  ++n.outboundCount;
  LeaveCriticalSection(&outboundLocks[i]);
  // Ties the record to the slot; CloseOutboundConnection later asks SlotOwnsDownload whether the
  // tie still holds.
  if (mode == MODE_DOWNLOAD) BindDownloadSlot(index, i);
  return static_cast<u16>(i);
}

int OpenDownloadConnection(u32 ip, u16 port, u16 downloadIndex) {
  if (OpenPeerConnection(ip, port, MODE_DOWNLOAD, downloadIndex, nullptr) == NO_SLOT) return 0;
  // A new connection of the record: a stop of an earlier one does not carry over.
  if (records.downloads && downloadIndex < MAX_DOWNLOADS) records.downloads[downloadIndex].stopState = STOP_NONE;
  return 1;
}

int OpenBrowseConnection(u32 ip, u16 port, u16 resultSlot, const char* ownerId) {
  return OpenPeerConnection(ip, port, MODE_BROWSE, resultSlot, ownerId) != NO_SLOT;
}

// Frees the slot first, then settles what the connection was for according to its mode. Returns 0
// if there was nothing to close.
int CloseOutboundConnection(u32 slot) {
  if (slot >= PEER_SLOTS || !Open(Out(slot))) return 0;
  PeerSlot& s = Out(slot);
  // Only the connection that carries its record settles it.
  bool ownsRecord = s.state == MODE_DOWNLOAD && SlotOwnsDownload(slot, s.index);
  EnterCriticalSection(&outboundLocks[slot]);
  CloseFile(s);
  closesocket(Sock(s));
  s.socket = -1;
  ResetSlotCounters(s);
  s.connected = 0;
  LeaveCriticalSection(&outboundLocks[slot]);
  if (peerNetwork.outboundCount) --peerNetwork.outboundCount;

  SearchState& ss = searchState;
  UserId uploader = {0};
  bool nextDownload = false;
  switch (s.state) {
    case MODE_SEARCH:
      if (s.index < SEARCH_TARGETS && ss.probes) ss.probes[s.index].state = PROBE_FREE;
      ++ss.probesDone;
      SetSearchProgress(static_cast<i32>(ss.probesDone), static_cast<i32>(ss.probesTotal));
      // The last probe to close ends the search: with 3 probes in total, the third close makes 3
      // == 3.
      if (ss.probesDone == ss.probesTotal) {
        ss.searching = 0;
        SetSearchIdle();
      }
      if (ss.probesActive) --ss.probesActive;
      break;
    case MODE_DOWNLOAD:
      EndDownloadConnection(slot, s.index, ownsRecord);
      if (ownsRecord) {
        UnbindDownloadSlot(s.index, slot);
        DownloadRecord& r = records.downloads[s.index];
        // Tested before the state is changed to stopped below, which would hide that a transfer
        // was running.
        if (r.state == DS_TRANSFERRING) ChargeInterruptedDownload(s.index);
        // A free or complete record keeps its state. The generic disconnect text is shown only if
        // no status text has been set yet, so a more precise reason survives.
        if (r.state != DS_FREE && r.state != DS_COMPLETE) {
          SetDownloadState(s.index, DS_STOPPED);
          if (r.statusTextSet == 0) SetDownloadRowStatus(s.index, "접속끊김");
          ShowStoppedDownloadRow(s.index);
        }
        // Copied out because the next download is started after the slot's index, the way to this
        // record, has been cleared.
        std::memcpy(uploader, r.uploaderId, sizeof uploader);
        uploader[USER_ID_SIZE - 1] = 0;
        nextDownload = true;
      }
      break;
    case MODE_BROWSE:
      if (IsBrowseSlotFor(s.index, s.peerId) && HasResultRecords(s.index)) MarkBrowseFailed(s.index);
      break;
    default: break;
  }
  // Cleared before the next download starts: OpenPeerConnection may pick this very slot, and
  // clearing it afterwards would wipe the new connection's mode and index.
  s.state = MODE_NONE;
  s.index = NONE_INDEX;
  if (nextDownload) {
    StartNextWaitingDownload(uploader);
    NoteTransferEnded();
  }
  RefreshTransferTip();
  return 1;
}

// The length of the partial file is the point to resume from: 5000 bytes on disk give a resume and
// write offset of 5000, and a new file gives 0. resumeOffset may be null.
u32 OpenDownloadFile(u32 slot, const char* downloadFolder, u64* resumeOffset) {
  if (!DownloadSlot(slot)) return ERROR_FILE_NOT_FOUND;
  PeerSlot& s = Out(slot);
  CloseFile(s);
  u64 size = 0;
  u32 e = OpenPartialFile(s, downloadFolder, &size);
  if (e) return e;
  s.writeOffset = size;
  if (resumeOffset) *resumeOffset = size;
  return 0;
}

u32 WriteDownloadData(u32 slot, const u8* data, u32 count, const char* downloadFolder) {
  if (!DownloadSlot(slot)) return ERROR_FILE_NOT_FOUND;
  PeerSlot& s = Out(slot);
  if (s.file == NoFile()) {
    // Opened here only when nobody asked for the offset first: write where the
    // record says the data start, and drop what the file holds beyond that.
    u64 size = 0;
    u32 e = OpenPartialFile(s, downloadFolder, &size);
    if (e) return e;
    u64 at = records.downloads[s.index].received;
    // With 8000 received, a file of 10000 bytes is cut to 8000 and one of exactly 8000 is used as
    // it is. One of 6000 is refused, because writing at 8000 would leave a gap.
    if (size < at) {
      CloseFile(s);
      return ERROR_FILE_NOT_FOUND;
    }
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    if (size > at && (!SetFilePointerEx(static_cast<HANDLE>(s.file), to, nullptr, FILE_BEGIN) ||
                      !SetEndOfFile(static_cast<HANDLE>(s.file)))) {
      u32 err = GetLastError();
      CloseFile(s);
      return err;
    }
    s.writeOffset = at;
  }
  HANDLE h = static_cast<HANDLE>(s.file);
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(s.writeOffset);
  DWORD written = 0;
  // The position is set before each write, since a file that has just been opened stands at its
  // start and not at writeOffset.
  if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !WriteFile(h, data, count, &written, nullptr)) {
    u32 e = GetLastError();
    CloseFile(s);
    return e;
  }
  // Moves on by what was really written, even when a short write is then reported as an error.
  s.writeOffset += written;
  return written < count ? ERROR_FILE_NOT_FOUND : 0;
}

void CloseDownloadFile(u32 slot) {
  if (slot < PEER_SLOTS) CloseFile(Out(slot));
}

void ResetSearch() {
  // Must come before the counters are cleared: each closed search connection raises probesDone and
  // may even set searching to 0.
  CloseSearchConnections();
  SearchState& ss = searchState;
  ss.probesDone = ss.probesTotal = ss.probesPending = 0;
  ss.searching = 1;
  ss.allPagesReceived = 0;
  if (ss.probes) std::memset(ss.probes, 0, SEARCH_TARGETS * sizeof(SearchProbe));
  ss.probesActive = 0;
  RefreshTransferTip();
}

void StopSearch() {
  CloseSearchConnections();
  searchState.searching = 0;
  searchState.allPagesReceived = 0;
  // Called whatever the count of finished probes, because closing the connections reaches the idle
  // state by itself only when the last probe is counted.
  SetSearchIdle();
  RefreshTransferTip();
}
