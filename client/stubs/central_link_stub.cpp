// Stand-in for the central link: no buffers, nothing sent.
#include "client/engine/central_link.h"
#include "client/engine/central_packets.h"

// Satisfies the central link's interface without a connection: the buffer allocators accept any
// non-zero size but take nothing from the arena, and AppendCentralPacket returns null, so there is
// no packet for a caller to fill.
CentralLink centralLink;

int ResetCentralSendClock() { return 1; }
void InitCentralPacketTemplates() {}
int AllocCentralSendBuffer(u32 bytes, Arena&) { return bytes != 0; }
int AllocCentralRecvBuffer(u32 bytes, Arena&) { return bytes != 0; }
void ResetCentralLink() {}
u8* AppendCentralPacket(u16) { return nullptr; }
int FlushCentralSend() { return 0; }
void PumpCentralKeepAlive() {}
void OnCentralSocketRead() {}
int ReleaseCentralLink() { return 1; }
void FillLinkMarkerPacket(u8*) {}
void FillLoginPacket(u8*, const char*, const char*, u16, u16) {}
void SendDownloadCharge(const char*, u32, u32) {}
