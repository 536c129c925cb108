// Builders and checked readers of the central-server packets.
#include "client/engine/central_packets.h"

#include <cstring>

#include "client/engine/central_link.h"
#include "client/engine/central_wire_values.h"

// The wire structs serve here only as a map of offsets. Fields are read and written at byte
// positions and no packet is cast to a struct, so a packet may start at any address in the
// buffers.
#define AT(type, field) offsetof(type, field)

// A text into a fixed room: cut to room - 1 bytes, NUL, and zero to the room's end.
static void PutText(u8* room, size_t size, const char* text) {
  // Clearing the whole room matters because the send queue is reused: bytes of an earlier packet
  // would otherwise go out behind the text. A null text leaves the room all zero. A room of 5
  // turns "abcdef" into "abcd" and a NUL.
  std::memset(room, 0, size);
  if (!text) return;
  for (size_t i = 0; i + 1 < size && text[i]; ++i) room[i] = static_cast<u8>(text[i]);
}

// A received text room into `out` (room + 1 bytes at least): ends at its NUL or
// after `keep` bytes, whichever comes first.
static void GetText(char* out, const u8* room, size_t keep) {
  size_t i = 0;
  for (; i < keep && room[i]; ++i) out[i] = static_cast<char>(room[i]);
  out[i] = 0;
}

// The kind sits behind the magic at offset 0 and the length at offset 2, both written by
// AppendCentralPacket.
static void PutKind(u8* packet, u16 kind) { PutU16(packet + 4, kind); }

// The gate for every reader below. A null packet fails, so the result of PeekCentralPacket can be
// passed in directly. A packet longer than its layout is accepted and the surplus ignored; a
// shorter one is refused before any field is read.
static int IsPacket(const u8* packet, u16 kind, u16 size) {
  return packet && PacketKind(packet) == kind && PacketLength(packet) >= size;
}

void FillHeaderOnlyPacket(u8* packet, u16 kind) { PutKind(packet, kind); }

// Like the other builders, it relies on the caller having reserved the packet's full size, as
// there is no length check here. An id or password that fills its room or more is cut to leave a
// final NUL.
void FillLoginPacket(u8* packet, const char* loginId, const char* password, u16 version, u16 listenPort) {
  PutKind(packet, PK_LOGIN);
  PutText(packet + AT(LoginPacket, userId), USER_ID_SIZE, loginId);
  PutText(packet + AT(LoginPacket, password), sizeof(LoginPacket::password), password);
  PutU16(packet + AT(LoginPacket, clientVersion), version);
  PutU16(packet + AT(LoginPacket, listenPort), listenPort);
}

// Partition 0 and continuation 0 start the search; later pages are asked for with
// FillSearchTargetsNext.
void FillSearchTargetsFirst(u8* packet, const char* searchWord) {
  PutKind(packet, PK_SEARCH_TARGETS_REQUEST);
  PutU16(packet + AT(SearchTargetsRequestPacket, partition), 0);
  PutU16(packet + AT(SearchTargetsRequestPacket, continuation), 0);
  PutText(packet + AT(SearchTargetsRequestPacket, searchWord), SEARCH_WORD_ROOM, searchWord);
}

// Uses the kind of the first request but writes no search word, only the position to go on from.
void FillSearchTargetsNext(u8* packet, u16 partition, u16 continuation) {
  PutKind(packet, PK_SEARCH_TARGETS_REQUEST);
  PutU16(packet + AT(SearchTargetsRequestPacket, partition), partition);
  PutU16(packet + AT(SearchTargetsRequestPacket, continuation), continuation);
}

void FillDownloadCharge(u8* packet, const char* uploaderId, u32 units, u32 itemIndex) {
  PutKind(packet, PK_DOWNLOAD_CHARGE);
  PutText(packet + AT(DownloadChargePacket, uploaderId), USER_ID_SIZE, uploaderId);
  PutU32(packet + AT(DownloadChargePacket, units), units);
  PutU32(packet + AT(DownloadChargePacket, itemIndex), itemIndex);
}

void FillServerListRequest(u8* packet, u16 partition, u32 continuation) {
  PutKind(packet, PK_SERVER_LIST_REQUEST);
  PutU16(packet + AT(ServerListRequestPacket, partition), partition);
  PutU32(packet + AT(ServerListRequestPacket, continuation), continuation);
}

// The answer carries a slot index and an id again, and OnCentralPeerAddress checks the two against
// the browse slot before it connects.
void FillPeerAddressRequest(u8* packet, u16 slotIndex, const char* userId) {
  PutKind(packet, PK_PEER_ADDRESS_REQUEST);
  PutU16(packet + AT(PeerAddressRequestPacket, slotIndex), slotIndex);
  PutText(packet + AT(PeerAddressRequestPacket, userId), USER_ID_SIZE, userId);
}

void FillReachabilityEcho(u8* packet, u32 token) {
  PutKind(packet, PK_REACHABILITY_ECHO);
  PutU32(packet + AT(ReachabilityEchoPacket, token), token);
}

void FillServerInfo(u8* packet, u32 fileCount, u32 totalSizeGb, u16 adultFlag, const char* serverTitle,
                    u16 serverCategory) {
  PutKind(packet, PK_SERVER_INFO);
  PutU32(packet + AT(ServerInfoPacket, fileCount), fileCount);
  PutU32(packet + AT(ServerInfoPacket, totalSizeGb), totalSizeGb);
  PutU16(packet + AT(ServerInfoPacket, adultFlag), adultFlag);
  // At most 50 characters and the NUL in the 52-byte room.
  PutText(packet + AT(ServerInfoPacket, serverTitle), SERVER_TITLE_ROOM - 1, serverTitle);
  // PutText was given one byte less than the room, so it clears bytes 0 to 50 and puts at most 50
  // characters in them. Byte 51 is beyond its reach and would keep whatever the queue held before.
  packet[AT(ServerInfoPacket, serverTitle) + SERVER_TITLE_ROOM - 1] = 0;
  PutU16(packet + AT(ServerInfoPacket, serverCategory), serverCategory);
}

void FillLinkMarkerPacket(u8* packet) {
  PutKind(packet, PK_LINK_MARKER);
  PutU32(packet + AT(LinkMarkerPacket, marker), CENTRAL_LINK_MARKER);
}

// When the packet does not fit, the link is marked lost and the charge is dropped without a report
// to the caller.
void SendDownloadCharge(const char* uploaderId, u32 units, u32 itemIndex) {
  u8* p = AppendCentralPacket(PK_DOWNLOAD_CHARGE_SIZE);
  if (!p) return;
  FillDownloadCharge(p, uploaderId, units, itemIndex);
  FlushCentralSend();
}

// Fills the result only when it returns 1; after 0 the caller's struct is as it was. The id is cut
// to USER_ID_SIZE - 1 bytes so that its NUL fits a room of USER_ID_SIZE.
int ReadLoginAccepted(const u8* packet, LoginAccepted* out) {
  if (!IsPacket(packet, PK_LOGIN_ACCEPTED, PK_LOGIN_ACCEPTED_SIZE)) return 0;
  GetText(out->ownId, packet + AT(LoginAcceptedPacket, ownId), USER_ID_SIZE - 1);
  out->balance = GetU64(packet + AT(LoginAcceptedPacket, balance));
  out->uploadTotal = GetU64(packet + AT(LoginAcceptedPacket, uploadTotal));
  out->downloadTotal = GetU64(packet + AT(LoginAcceptedPacket, downloadTotal));
  out->partitionCount = GetU16(packet + AT(LoginAcceptedPacket, partitionCount));
  return 1;
}

int ReadLoginRejected(const u8* packet, char* resultCode) {
  if (!IsPacket(packet, PK_LOGIN_REJECTED, PK_LOGIN_REJECTED_SIZE)) return 0;
  *resultCode = static_cast<char>(packet[AT(LoginRejectedPacket, resultCode)]);
  return 1;
}

int ReadServerModeResult(const u8* packet, u16* portResult) {
  if (!IsPacket(packet, PK_SERVER_MODE_RESULT, PK_SERVER_MODE_RESULT_SIZE)) return 0;
  *portResult = GetU16(packet + AT(ServerModeResultPacket, portResult));
  return 1;
}

// The head of a page (131 and 133 share it) with its count cut to what fits.
static int ReadPage(const u8* packet, u16 kind, u16 headSize, u16 entrySize, PacketPage* out) {
  // Guarantees a length of at least headSize, without which the subtraction below would wrap to a
  // huge entry count.
  if (!IsPacket(packet, kind, headSize)) return 0;
  out->partition = GetU16(packet + AT(SearchTargetsPagePacket, partition));
  // Kept as sent beside the cut count: paging compares this one with the full page size, while
  // loops over the entries must use count.
  out->sentCount = GetU16(packet + AT(SearchTargetsPagePacket, count));
  out->continuation = GetU16(packet + AT(SearchTargetsPagePacket, continuation));
  // Only whole entries count. With entries of 8 bytes and 20 bytes behind the head, 2 fit; a sent
  // count of 5 then gives count 2 and sentCount 5. The cast below loses nothing, as it is reached
  // only when fits is no larger than the 16-bit sentCount.
  u32 fits = (PacketLength(packet) - headSize) / entrySize;
  out->count = out->sentCount < fits ? out->sentCount : static_cast<u16>(fits);
  // Points into the packet itself, so the page must not be used after the packet is consumed.
  out->entries = packet + headSize;
  return 1;
}

int ReadSearchTargetsPage(const u8* packet, PacketPage* out) {
  return ReadPage(packet, PK_SEARCH_TARGETS, PK_SEARCH_TARGETS_HEAD_SIZE, SEARCH_TARGET_ENTRY_SIZE, out);
}

// The index must be below page.count; it is not checked here.
void ReadSearchTarget(const PacketPage& page, u16 index, SearchTarget* out) {
  const u8* e = page.entries + static_cast<u32>(index) * SEARCH_TARGET_ENTRY_SIZE;
  // The four address bytes are copied in the order they were received, while the port is read as a
  // number.
  std::memcpy(&out->serverIp, e + AT(SearchTargetEntry, serverIp), 4);
  out->serverPort = GetU16(e + AT(SearchTargetEntry, serverPort));
}

int ReadUploadCredited(const u8* packet, UploadCredited* out) {
  if (!IsPacket(packet, PK_UPLOAD_CREDITED, PK_UPLOAD_CREDITED_SIZE)) return 0;
  out->balance = GetU64(packet + AT(UploadCreditedPacket, balance));
  out->units = GetU32(packet + AT(UploadCreditedPacket, units));
  GetText(out->downloaderId, packet + AT(UploadCreditedPacket, downloaderId), USER_ID_SIZE - 1);
  out->itemIndex = GetU32(packet + AT(UploadCreditedPacket, itemIndex));
  return 1;
}

int ReadServerListPage(const u8* packet, PacketPage* out) {
  return ReadPage(packet, PK_SERVER_LIST_PAGE, PK_SERVER_LIST_HEAD_SIZE, SERVER_LIST_ENTRY_SIZE, out);
}

// The index must be below page.count, as for ReadSearchTarget.
void ReadServerListEntry(const PacketPage& page, u16 index, ServerListEntryFields* out) {
  const u8* e = page.entries + static_cast<u32>(index) * SERVER_LIST_ENTRY_SIZE;
  // Title and owner id may fill their fields without a NUL, so the full field size is read and the
  // output needs one byte more than the field.
  GetText(out->title, e + AT(ServerListEntry, title), sizeof(ServerListEntry::title));
  GetText(out->ownerId, e + AT(ServerListEntry, ownerId), sizeof(ServerListEntry::ownerId));
  // Flag and category are signed: a byte 0xFF is read as -1, while the date and time bytes below
  // are taken unsigned.
  out->flag = static_cast<i8>(e[AT(ServerListEntry, flag)]);
  out->category = static_cast<i8>(e[AT(ServerListEntry, category)]);
  out->month = e[AT(ServerListEntry, month)];
  out->day = e[AT(ServerListEntry, day)];
  out->hour = e[AT(ServerListEntry, hour)];
  out->minute = e[AT(ServerListEntry, minute)];
  out->fileCount = GetU16(e + AT(ServerListEntry, fileCount));
  out->totalSizeGb = GetU32(e + AT(ServerListEntry, totalSizeGb));
}

int ReadPeerAddress(const u8* packet, PeerAddress* out) {
  if (!IsPacket(packet, PK_PEER_ADDRESS, PK_PEER_ADDRESS_SIZE)) return 0;
  out->slotIndex = GetU16(packet + AT(PeerAddressPacket, slotIndex));
  GetText(out->userId, packet + AT(PeerAddressPacket, userId), USER_ID_SIZE - 2);
  // Copied byte for byte without conversion; the test for address 0 in OnCentralPeerAddress does
  // not depend on the byte order.
  std::memcpy(&out->serverIp, packet + AT(PeerAddressPacket, serverIp), 4);
  out->serverPort = GetU16(packet + AT(PeerAddressPacket, serverPort));
  out->serverFlags = GetU16(packet + AT(PeerAddressPacket, serverFlags));
  return 1;
}

int ReadBalance(const u8* packet, u64* balance) {
  if (!IsPacket(packet, PK_BALANCE, PK_BALANCE_SIZE)) return 0;
  *balance = GetU64(packet + AT(BalancePacket, balance));
  return 1;
}

int ReadRedirect(const u8* packet, Redirect* out) {
  if (!IsPacket(packet, PK_REDIRECT, PK_REDIRECT_SIZE)) return 0;
  std::memcpy(out->serverIp, packet + AT(RedirectPacket, serverIp), 4);
  out->serverPort = GetU16(packet + AT(RedirectPacket, serverPort));
  return 1;
}

// The only reader here whose text has no fixed room: it runs from the head to its NUL or to the
// packet's end. With 10 bytes behind the head and a NUL at index 4 the length is 4, without a NUL
// it is 10, and with nothing behind the head it is 0.
int ReadNotice(const u8* packet, Notice* out) {
  if (!IsPacket(packet, PK_NOTICE, PK_NOTICE_HEAD_SIZE)) return 0;
  out->noticeType = GetU16(packet + AT(NoticePacket, noticeType));
  const u8* text = packet + PK_NOTICE_HEAD_SIZE;
  u32 room = PacketLength(packet) - PK_NOTICE_HEAD_SIZE;
  u32 n = 0;
  while (n < room && text[n]) ++n;
  // Not a copy and not necessarily terminated: use it only together with textLength and before the
  // packet is consumed.
  out->text = reinterpret_cast<const char*>(text);
  out->textLength = n;
  return 1;
}

// The token is written only when 1 is returned, so the caller has to check the result before using
// it.
int ReadReachabilityProbe(const u8* packet, u32* token) {
  if (!IsPacket(packet, PK_REACHABILITY_PROBE, PK_REACHABILITY_PROBE_SIZE)) return 0;
  *token = GetU32(packet + AT(ReachabilityProbePacket, token));
  return 1;
}
