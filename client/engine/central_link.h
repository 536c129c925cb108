// The central-server link: send queue with scrambling, receive buffer with framing.
#pragma once
#include "client/engine/types.h"

class Arena;

const u32 CENTRAL_BUFFER_SIZE = 65536;

struct CentralLink {
  u32 connected;
  u32 closed;
};
extern CentralLink centralLink;

int ResetCentralSendClock();
void InitCentralPacketTemplates();
int AllocCentralSendBuffer(u32 bytes, Arena& pool);
int AllocCentralRecvBuffer(u32 bytes, Arena& pool);
void ResetCentralLink();
u8* AppendCentralPacket(u16 length);
int FlushCentralSend();
void PumpCentralKeepAlive();
void OnCentralSocketRead();
int ReleaseCentralLink();
