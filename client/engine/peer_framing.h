// Framing of a peer slot's buffers, plain C++: the caller holds the slot's lock.
#pragma once
#include <cstddef>

#include "client/engine/peer_network.h"
#include "client/engine/types.h"

// Write the 6-byte synthetic packet (kind 241 or 247) at the start of the slot's
// receive buffer and drop every unread byte. Only packets put here carry these
// kinds to the handlers: a peer that sends them has them dropped.
void PutClosedPacket(PeerSlot& slot);
void PutConnectedPacket(PeerSlot& slot);

enum TakeResult { TAKE_NONE = 0, TAKE_PACKET = 1, TAKE_CLOSED = 2 };

// Takes the next packet of a slot's receive buffer into `out` (room for 65536):
// PK_CLOSED once the idle limit is reached (checked first), on broken framing, and
// when the peer has closed and no whole packet is left; otherwise the next whole
// packet, or nothing yet. A taken packet (PK_CLOSED too) stamps lastActivity.
// Packets of kinds 241 and 247 that came from the wire are dropped unseen.
TakeResult TakeSlotPacket(PeerSlot& slot, u32 now, u32 idleLimit, u8* out);

// Kind of the packet TakeSlotPacket hands out next when it is a whole one; 0 when
// none is whole yet, or once the idle limit is reached (the take then closes). A
// peer's forged transport packets at the head are dropped first, as the take does.
u16 PeekSlotPacketKind(PeerSlot& slot, u32 now, u32 idleLimit);

// A new packet at the end of the send buffer, head written; null when the length is
// below 6 or the packet does not fit into the free room.
u8* AppendSlotPacket(PeerSlot& slot, u32 capacity, u16 length);
// Drops the first `sent` bytes of the send buffer and keeps the unsent rest.
void ConsumeSent(PeerSlot& slot, u32 sent);

// Empties the buffers and the per-connection counters of a slot being opened or closed.
void ResetSlotCounters(PeerSlot& slot);

u32 OutboundIdleLimit(u16 mode);
// 10 s until the first whole packet, then 40 s.
u32 InboundIdleLimit(const PeerSlot& slot);
// The receive buffer starts with a whole packet of sound framing.
bool HoldsWholePacket(const PeerSlot& slot);
// An open inbound slot that may give its place to a new connection (the caller holds
// its lock): not uploading, no request waiting whole in its buffer, no table still
// being sent.
bool MayGiveWay(const PeerSlot& slot);

// Paths of transfer files, formatted bounded: 0 when the path does not fit `room`.
// "folder\name" (the upload file).
int BuildUploadPath(char* out, size_t room, const char* folder, const char* name);
// The partial file of a download: the folder, a backslash unless it ends with one,
// the subfolder and a backslash when there is one, the prefix and the name.
int BuildPartialPath(char* out, size_t room, const char* downloadFolder, const char* subfolder, const char* fileName);

extern const char PARTIAL_PREFIX[];
