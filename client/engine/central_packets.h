// Central-server packet kinds and their byte layouts.
#pragma once
#include "client/engine/types.h"

const u16 PACKET_MAGIC = 0x2F1F;
const u16 PACKET_HEADER_SIZE = 6;

const u16 PK_LOGIN = 16;
const u16 PK_CLOSED = 241;
const u16 PK_LINK_MARKER = 242;
const u16 PK_KEEPALIVE = 244;
const u16 PK_CONNECTED = 247;

const u16 PK_LOGIN_SIZE = 38;
const u16 PK_LINK_MARKER_SIZE = 10;

// Fill a packet that AppendCentralPacket returned (head magic and length already written).
void FillLinkMarkerPacket(u8* packet);
void FillLoginPacket(u8* packet, const char* loginId, const char* password, u16 version, u16 listenPort);

// Queues and flushes kind 18: units charged for a download from this uploader.
void SendDownloadCharge(const char* uploaderId, u32 units, u32 itemIndex);
