// The peer network's inbound routines that the personal server calls (the peer
// network defines them).
#pragma once
#include "client/engine/types.h"

u8* DequeueInboundPacket(u32 slot);
u8* AppendInboundPacket(u32 slot, u16 length);
u32 InboundSendRoom(u32 slot);
void FlushInboundSend(u32 slot);
// Sends what every open slot still holds in its send buffer.
void FlushPendingSends();
int CloseInboundConnection(u32 slot);
// The slot's upload ends and the connection stays open: file closed, state idle,
// no longer counted in uploadsOpen, index 0xFFFF.
void EndInboundUpload(u32 slot);
u32 OpenUploadFile(u32 slot, const char* folder, const char* name, u64 offset, u16 uploadIndex);
u32 ReadUploadChunk(u32 slot, u8* buffer, u32* count);
u16 GetInboundUploadIndex(u32 slot);
void RefreshTransferTip();
// Kind of the slot's next whole packet, 0 when none is complete or the slot is free,
// and 0 once the slot's idle limit is reached (the dequeue then closes it).
u16 PeekInboundPacketKind(u32 slot);
// lastActivity := now, for a slot whose packet waits while the share index is rebuilt.
void KeepInboundSlotFresh(u32 slot);
// The slot's chunksInFlight field; null for a bad slot number.
u16* InboundChunksInFlight(u32 slot);
void AdmitWaitingConnections();
void MarkInboundTableUnderway(u32 slot, int underway);
