// Stand-ins for what the personal server calls in areas not built yet, grouped by
// area; each group goes when its area lands.
#include "client/engine/peer_inbound.h"
#include "client/engine/ui_calls.h"

// Peer network, inbound side: no connection is open.
u8* DequeueInboundPacket(u32) { return nullptr; }
u8* AppendInboundPacket(u32, u16) { return nullptr; }
u32 InboundSendRoom(u32) { return 0; }
void FlushInboundSend(u32) {}
void FlushPendingSends() {}
int CloseInboundConnection(u32) { return 0; }
u32 OpenUploadFile(u32, const char*, const char*, u64, u16) { return 2; }
u32 ReadUploadChunk(u32, u8*, u32*) { return 6; }
u16 GetInboundUploadIndex(u32) { return 0xFFFF; }
void RefreshTransferTip() {}
u16 PeekInboundPacketKind(u32) { return 0; }
void KeepInboundSlotFresh(u32) {}
u16* InboundChunksInFlight(u32) { return nullptr; }

// Upload list rows: no list exists yet.
void AddUploadRow(u32, const char*, const char*, const char*) {}
void SetUploadRowStatus(u32, const char*) {}
void UpdateUploadRowProgress(u32, i64) {}
void SetUploadRowDone(u32) {}
