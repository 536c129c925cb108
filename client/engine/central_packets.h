// Central-server packet kinds and their byte layouts: builders for what the client
// sends, checked readers for what it receives. Plain C++ over bytes.
#pragma once
#include <cstddef>

#include "client/engine/packet_header.h"
#include "client/engine/types.h"

// Client to central server.
const u16 PK_LOGIN = 16;
const u16 PK_SEARCH_TARGETS_REQUEST = 17;
const u16 PK_DOWNLOAD_CHARGE = 18;
const u16 PK_SERVER_LIST_REQUEST = 19;
const u16 PK_PEER_ADDRESS_REQUEST = 20;
const u16 PK_DOWNLOADS_QUEUED = 21;
const u16 PK_SERVER_MODE_REQUEST = 192;
const u16 PK_REACHABILITY_ECHO = 193;
const u16 PK_SERVER_INFO = 194;
const u16 PK_SERVER_MODE_STOP = 195;
const u16 PK_LINK_MARKER = 242;
const u16 PK_KEEPALIVE = 244;

// Central server to client.
const u16 PK_LOGIN_ACCEPTED = 128;
const u16 PK_LOGIN_REJECTED = 129;
const u16 PK_SERVER_MODE_RESULT = 130;
const u16 PK_SEARCH_TARGETS = 131;
const u16 PK_UPLOAD_CREDITED = 132;
const u16 PK_SERVER_LIST_PAGE = 133;
const u16 PK_PEER_ADDRESS = 134;
const u16 PK_DUPLICATE_LOGIN = 135;
const u16 PK_BALANCE = 136;
const u16 PK_REDIRECT = 144;
const u16 PK_SERVER_MODE_OFF = 209;
const u16 PK_SERVER_FULL = 240;
const u16 PK_NOTICE = 246;

// Central server to the personal server, on a peer connection.
const u16 PK_REACHABILITY_PROBE = 208;

// Written locally by the transports, never sent.
const u16 PK_CLOSED = 241;
const u16 PK_CONNECTED = 247;

const u32 SEARCH_TARGET_PAGE = 200;
const u32 SERVER_LIST_PAGE = 50;
const u16 SEARCH_WORD_ROOM = 52;
const u16 SERVER_TITLE_ROOM = 52;

// LoginRejectCode (kind 129) and NoticeType (kind 246).
const char REJECT_BAD_CREDENTIALS = '0';
const char REJECT_BAD_CREDENTIALS_ALT = '1';
const char REJECT_CANNOT_CONNECT = '3';
const char REJECT_SUSPENDED = '6';
const char REJECT_VERSION = '7';
const u16 NOTICE_SHOW = 3;

#pragma pack(push, 1)
// ---- sent by the client ----
struct LoginPacket {  // kind 16
  PacketHeader head;
  UserId userId;
  char password[14];
  u16 clientVersion;
  u16 listenPort;
};
struct SearchTargetsRequestPacket {  // kind 17, first request; a next-page request ends at searchWord
  PacketHeader head;
  u16 partition;
  u16 continuation;
  char searchWord[SEARCH_WORD_ROOM];
};
struct DownloadChargePacket {  // kind 18
  PacketHeader head;
  UserId uploaderId;
  u32 units;
  u32 itemIndex;
};
struct ServerListRequestPacket {  // kind 19
  PacketHeader head;
  u16 partition;
  u32 continuation;
};
struct PeerAddressRequestPacket {  // kind 20
  PacketHeader head;
  u16 slotIndex;
  UserId userId;
};
struct ReachabilityEchoPacket {  // kind 193
  PacketHeader head;
  u32 token;
};
struct ServerInfoPacket {  // kind 194
  PacketHeader head;
  u32 fileCount;
  u32 totalSizeGb;
  u16 adultFlag;
  char serverTitle[SERVER_TITLE_ROOM];
  u16 serverCategory;
};
struct LinkMarkerPacket {  // kind 242
  PacketHeader head;
  u32 marker;
};

// ---- received by the client ----
struct LoginAcceptedPacket {  // kind 128
  PacketHeader head;
  UserId ownId;
  u8 reserved[132];
  u64 balance;
  u64 uploadTotal;
  u64 downloadTotal;
  u16 reserved2;
  u16 partitionCount;
};
struct LoginRejectedPacket {  // kind 129
  PacketHeader head;
  char resultCode;
};
struct ServerModeResultPacket {  // kind 130
  PacketHeader head;
  u16 portResult;
};
struct SearchTargetEntry {  // entries of kind 131
  u8 serverIp[4];
  u16 serverPort;
};
struct SearchTargetsPagePacket {  // kind 131, entries follow
  PacketHeader head;
  u16 partition;
  u16 count;
  u16 continuation;
};
struct UploadCreditedPacket {  // kind 132
  PacketHeader head;
  u64 balance;
  u32 units;
  UserId downloaderId;
  u32 itemIndex;
};
struct ServerListEntry {  // entries of kind 133
  char title[50];
  char ownerId[12];
  i8 flag;
  i8 category;
  u8 month;
  u8 day;
  u8 hour;
  u8 minute;
  u16 fileCount;
  u32 totalSizeGb;
};
struct ServerListPagePacket {  // kind 133, entries follow
  PacketHeader head;
  u16 partition;
  u16 count;
  u16 continuation;
};
struct PeerAddressPacket {  // kind 134
  PacketHeader head;
  u16 slotIndex;
  UserId userId;
  u8 serverIp[4];
  u16 serverPort;
  u16 serverFlags;
};
struct BalancePacket {  // kind 136
  PacketHeader head;
  u64 balance;
};
struct RedirectPacket {  // kind 144
  PacketHeader head;
  u8 serverIp[4];
  u16 serverPort;
};
struct NoticePacket {  // kind 246, the text follows
  PacketHeader head;
  u16 noticeType;
  u8 reserved[12];
};
struct ReachabilityProbePacket {  // kind 208
  PacketHeader head;
  u32 token;
};
#pragma pack(pop)

const u16 PK_LOGIN_SIZE = 38;
const u16 PK_SEARCH_TARGETS_FIRST_SIZE = 62;
const u16 PK_SEARCH_TARGETS_NEXT_SIZE = 10;
const u16 PK_DOWNLOAD_CHARGE_SIZE = 28;
const u16 PK_SERVER_LIST_REQUEST_SIZE = 12;
const u16 PK_PEER_ADDRESS_REQUEST_SIZE = 22;
const u16 PK_REACHABILITY_ECHO_SIZE = 10;
const u16 PK_SERVER_INFO_SIZE = 70;
const u16 PK_LINK_MARKER_SIZE = 10;
const u16 PK_LOGIN_ACCEPTED_SIZE = 180;
const u16 PK_LOGIN_REJECTED_SIZE = 7;
const u16 PK_SERVER_MODE_RESULT_SIZE = 8;
const u16 PK_SEARCH_TARGETS_HEAD_SIZE = 12;
const u16 SEARCH_TARGET_ENTRY_SIZE = 6;
const u16 PK_UPLOAD_CREDITED_SIZE = 36;
const u16 PK_SERVER_LIST_HEAD_SIZE = 12;
const u16 SERVER_LIST_ENTRY_SIZE = 74;
const u16 PK_PEER_ADDRESS_SIZE = 30;
const u16 PK_BALANCE_SIZE = 14;
const u16 PK_REDIRECT_SIZE = 12;
const u16 PK_NOTICE_HEAD_SIZE = 20;
const u16 PK_REACHABILITY_PROBE_SIZE = 10;

#define PINDO_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
#define PINDO_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field " offset")
PINDO_LAYOUT(LoginPacket, PK_LOGIN_SIZE);
PINDO_AT(LoginPacket, userId, 6);
PINDO_AT(LoginPacket, password, 20);
PINDO_AT(LoginPacket, clientVersion, 34);
PINDO_AT(LoginPacket, listenPort, 36);
PINDO_LAYOUT(SearchTargetsRequestPacket, PK_SEARCH_TARGETS_FIRST_SIZE);
PINDO_AT(SearchTargetsRequestPacket, partition, 6);
PINDO_AT(SearchTargetsRequestPacket, continuation, 8);
PINDO_AT(SearchTargetsRequestPacket, searchWord, PK_SEARCH_TARGETS_NEXT_SIZE);
PINDO_LAYOUT(DownloadChargePacket, PK_DOWNLOAD_CHARGE_SIZE);
PINDO_AT(DownloadChargePacket, uploaderId, 6);
PINDO_AT(DownloadChargePacket, units, 20);
PINDO_AT(DownloadChargePacket, itemIndex, 24);
PINDO_LAYOUT(ServerListRequestPacket, PK_SERVER_LIST_REQUEST_SIZE);
PINDO_AT(ServerListRequestPacket, partition, 6);
PINDO_AT(ServerListRequestPacket, continuation, 8);
PINDO_LAYOUT(PeerAddressRequestPacket, PK_PEER_ADDRESS_REQUEST_SIZE);
PINDO_AT(PeerAddressRequestPacket, slotIndex, 6);
PINDO_AT(PeerAddressRequestPacket, userId, 8);
PINDO_LAYOUT(ReachabilityEchoPacket, PK_REACHABILITY_ECHO_SIZE);
PINDO_AT(ReachabilityEchoPacket, token, 6);
PINDO_LAYOUT(ServerInfoPacket, PK_SERVER_INFO_SIZE);
PINDO_AT(ServerInfoPacket, fileCount, 6);
PINDO_AT(ServerInfoPacket, totalSizeGb, 10);
PINDO_AT(ServerInfoPacket, adultFlag, 14);
PINDO_AT(ServerInfoPacket, serverTitle, 16);
PINDO_AT(ServerInfoPacket, serverCategory, 68);
PINDO_LAYOUT(LinkMarkerPacket, PK_LINK_MARKER_SIZE);
PINDO_AT(LinkMarkerPacket, marker, 6);
PINDO_LAYOUT(LoginAcceptedPacket, PK_LOGIN_ACCEPTED_SIZE);
PINDO_AT(LoginAcceptedPacket, ownId, 6);
PINDO_AT(LoginAcceptedPacket, reserved, 20);
PINDO_AT(LoginAcceptedPacket, balance, 152);
PINDO_AT(LoginAcceptedPacket, uploadTotal, 160);
PINDO_AT(LoginAcceptedPacket, downloadTotal, 168);
PINDO_AT(LoginAcceptedPacket, partitionCount, 178);
PINDO_LAYOUT(LoginRejectedPacket, PK_LOGIN_REJECTED_SIZE);
PINDO_AT(LoginRejectedPacket, resultCode, 6);
PINDO_LAYOUT(ServerModeResultPacket, PK_SERVER_MODE_RESULT_SIZE);
PINDO_AT(ServerModeResultPacket, portResult, 6);
PINDO_LAYOUT(SearchTargetEntry, SEARCH_TARGET_ENTRY_SIZE);
PINDO_AT(SearchTargetEntry, serverPort, 4);
PINDO_LAYOUT(SearchTargetsPagePacket, PK_SEARCH_TARGETS_HEAD_SIZE);
PINDO_AT(SearchTargetsPagePacket, partition, 6);
PINDO_AT(SearchTargetsPagePacket, count, 8);
PINDO_AT(SearchTargetsPagePacket, continuation, 10);
PINDO_LAYOUT(UploadCreditedPacket, PK_UPLOAD_CREDITED_SIZE);
PINDO_AT(UploadCreditedPacket, balance, 6);
PINDO_AT(UploadCreditedPacket, units, 14);
PINDO_AT(UploadCreditedPacket, downloaderId, 18);
PINDO_AT(UploadCreditedPacket, itemIndex, 32);
PINDO_LAYOUT(ServerListEntry, SERVER_LIST_ENTRY_SIZE);
PINDO_AT(ServerListEntry, ownerId, 50);
PINDO_AT(ServerListEntry, flag, 62);
PINDO_AT(ServerListEntry, category, 63);
PINDO_AT(ServerListEntry, month, 64);
PINDO_AT(ServerListEntry, minute, 67);
PINDO_AT(ServerListEntry, fileCount, 68);
PINDO_AT(ServerListEntry, totalSizeGb, 70);
PINDO_LAYOUT(ServerListPagePacket, PK_SERVER_LIST_HEAD_SIZE);
PINDO_AT(ServerListPagePacket, count, 8);
PINDO_AT(ServerListPagePacket, continuation, 10);
PINDO_LAYOUT(PeerAddressPacket, PK_PEER_ADDRESS_SIZE);
PINDO_AT(PeerAddressPacket, slotIndex, 6);
PINDO_AT(PeerAddressPacket, userId, 8);
PINDO_AT(PeerAddressPacket, serverIp, 22);
PINDO_AT(PeerAddressPacket, serverPort, 26);
PINDO_AT(PeerAddressPacket, serverFlags, 28);
PINDO_LAYOUT(BalancePacket, PK_BALANCE_SIZE);
PINDO_AT(BalancePacket, balance, 6);
PINDO_LAYOUT(RedirectPacket, PK_REDIRECT_SIZE);
PINDO_AT(RedirectPacket, serverIp, 6);
PINDO_AT(RedirectPacket, serverPort, 10);
PINDO_LAYOUT(NoticePacket, PK_NOTICE_HEAD_SIZE);
PINDO_AT(NoticePacket, noticeType, 6);
PINDO_AT(NoticePacket, reserved, 8);
PINDO_LAYOUT(ReachabilityProbePacket, PK_REACHABILITY_PROBE_SIZE);
PINDO_AT(ReachabilityProbePacket, token, 6);
#undef PINDO_LAYOUT
#undef PINDO_AT

// ---- builders ----
// Each fills a packet whose magic and length are already written (AppendCentralPacket):
// the kind and every payload byte, text rooms zero after their NUL.
void FillHeaderOnlyPacket(u8* packet, u16 kind);  // kinds 21, 192, 195 and the keep-alive 244
void FillLoginPacket(u8* packet, const char* loginId, const char* password, u16 version, u16 listenPort);
void FillSearchTargetsFirst(u8* packet, const char* searchWord);
void FillSearchTargetsNext(u8* packet, u16 partition, u16 continuation);
void FillDownloadCharge(u8* packet, const char* uploaderId, u32 units, u32 itemIndex);
void FillServerListRequest(u8* packet, u16 partition, u32 continuation);
void FillPeerAddressRequest(u8* packet, u16 slotIndex, const char* userId);
void FillReachabilityEcho(u8* packet, u32 token);
void FillServerInfo(u8* packet, u32 fileCount, u32 totalSizeGb, u16 adultFlag, const char* serverTitle,
                    u16 serverCategory);
void FillLinkMarkerPacket(u8* packet);

// Queues and flushes kind 18: units charged for a download from this uploader.
void SendDownloadCharge(const char* uploaderId, u32 units, u32 itemIndex);

// ---- checked readers ----
// Each takes a whole packet (its `length` bytes are readable, as PeekCentralPacket
// hands it out) and returns 1 with the fields decoded, or 0 when the packet is of
// another kind or shorter than its layout. Texts always end inside their room.
struct LoginAccepted {
  char ownId[USER_ID_SIZE];  // at most 13 characters
  u64 balance;
  u64 uploadTotal;
  u64 downloadTotal;
  u16 partitionCount;
};
struct UploadCredited {
  u64 balance;
  u32 units;
  char downloaderId[USER_ID_SIZE];
  u32 itemIndex;
};
struct PeerAddress {
  u16 slotIndex;
  char userId[USER_ID_SIZE];  // at most 12 characters: the 13th byte counts as the NUL
  u32 serverIp;               // network order, as the socket functions take it
  u16 serverPort;
  u16 serverFlags;
};
struct Redirect {
  u8 serverIp[4];  // a, b, c, d of a.b.c.d
  u16 serverPort;
};
// A page of kind 131 or 133: `count` is cut to the entries that `length` holds.
struct PacketPage {
  u16 partition;
  u16 count;
  u16 continuation;
  u16 sentCount;  // the count as it arrived
  const u8* entries;
};
struct SearchTarget {
  u32 serverIp;  // network order
  u16 serverPort;
};
struct ServerListEntryFields {
  char title[51];    // at most 50 characters
  char ownerId[13];  // at most 12 characters
  i8 flag;
  i8 category;
  u8 month, day, hour, minute;
  u16 fileCount;
  u32 totalSizeGb;
};
struct Notice {
  u16 noticeType;
  const char* text;  // inside the packet, not terminated when it fills the packet
  u32 textLength;    // bytes before the NUL or the packet's end
};

int ReadLoginAccepted(const u8* packet, LoginAccepted* out);
int ReadLoginRejected(const u8* packet, char* resultCode);
int ReadServerModeResult(const u8* packet, u16* portResult);
int ReadSearchTargetsPage(const u8* packet, PacketPage* out);
void ReadSearchTarget(const PacketPage& page, u16 index, SearchTarget* out);  // index < page.count
int ReadUploadCredited(const u8* packet, UploadCredited* out);
int ReadServerListPage(const u8* packet, PacketPage* out);
void ReadServerListEntry(const PacketPage& page, u16 index, ServerListEntryFields* out);  // index < page.count
int ReadPeerAddress(const u8* packet, PeerAddress* out);
int ReadBalance(const u8* packet, u64* balance);
int ReadRedirect(const u8* packet, Redirect* out);
int ReadNotice(const u8* packet, Notice* out);
int ReadReachabilityProbe(const u8* packet, u32* token);
