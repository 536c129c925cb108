// The peer network's inbound side for native test builds: no connection is open
// (the personal server's tests put their own routines into personalServerIo).
#include "client/engine/peer_inbound.h"

u8* DequeueInboundPacket(u32) { return nullptr; }
u8* AppendInboundPacket(u32, u16) { return nullptr; }
u32 InboundSendRoom(u32) { return 0; }
void FlushInboundSend(u32) {}
void FlushPendingSends() {}
int CloseInboundConnection(u32) { return 0; }
void EndInboundUpload(u32) {}
u32 OpenUploadFile(u32, const char*, const char*, u64, u16) { return 2; }
u32 ReadUploadChunk(u32, u8*, u32*) { return 6; }
u16 PeekInboundPacketKind(u32) { return 0; }
void KeepInboundSlotFresh(u32) {}
u16* InboundChunksInFlight(u32) { return nullptr; }
void AdmitWaitingConnections() {}
void MarkInboundTableUnderway(u32, int) {}
