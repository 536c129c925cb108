// The asking side of searches and browses: hits, stats, and the two tables' pieces.
#include "client/engine/search_browse.h"

#include <cstdio>
#include <cstring>

#include "client/engine/browse_views.h"
#include "client/engine/clock.h"
#include "client/engine/download_side.h"
#include "client/engine/helpers.h"
#include "client/engine/peer_network.h"
#include "client/engine/peer_packets.h"
#include "client/engine/received_tables.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_probes.h"
#include "client/engine/ui_calls.h"
#include "client/engine/word_filter.h"

// Runs the asking end of searches and browses over outgoing peer connections. A search sends its
// word with a start index and asks again after each full page of hits; a shorter page closes the
// connection. A browse goes in a fixed order: stats, which size the buffers, then the folder table
// piece by piece, then the file table, then the close. The packet handlers first check that the
// connection still has its result slot, since the tab can change between packets, and close the
// connection when it does not.
char searchWord[128];
u32 searchSlot = NONE_INDEX;

static PeerSlot& Out(u32 slot) { return peerNetwork.outboundTable[slot]; }

static void SendSearchRequest(u32 slot, u16 start) {
  u8* p = AppendOutboundPacket(slot, PK_PEER_SEARCH_REQUEST_SIZE);
  // Without room for the packet nothing is sent and the connection stays open.
  if (!p) return;
  BuildSearchRequest(p, start, searchWord);
  FlushOutboundSend(slot);
}

static void SendTableRequest(u32 slot, u16 kind, u16 mode) {
  u8* p = AppendOutboundPacket(slot, PK_PEER_TABLE_REQUEST_SIZE);
  if (!p) return;
  BuildTableRequest(p, kind, mode);
  FlushOutboundSend(slot);
}

// The browse slot of this connection while it is still the tab of the same user.
static int BrowseSlotOf(u32 slot) {
  const PeerSlot& s = Out(slot);
  if (s.state != MODE_BROWSE || !IsBrowseSlotFor(s.index, s.peerId)) return -1;
  return s.index;
}

void OnPeerConnectedSearch(u32 slot) {
  SendSearchRequest(slot, 0);
  // Taken once per connection, as the start of the ping measurement; pingMs 0 means that no reply
  // has been timed yet.
  Out(slot).requestTime = NowMs();
  Out(slot).pingMs = 0;
  RefreshTransferTip();
}

void OnPeerConnectedBrowse(u32 slot) {
  if (BrowseSlotOf(slot) >= 0)
    SendEmptyPeerPacket(slot, PK_PEER_STATS_REQUEST);
  else
    CloseAskingConnection(slot);
  RefreshTransferTip();
}

void OnPeerSearchHits(u32 slot, const u8* packet, u32 room) {
  PeerSlot& s = Out(slot);
  if (s.state != MODE_SEARCH || !HasResultRecords(searchSlot)) {
    CloseAskingConnection(slot);
    return;
  }
  // Only measured while still 0, because requestTime is not renewed for later pages and they would
  // show too long a time.
  if (s.pingMs == 0) s.pingMs = NowMs() - s.requestTime;
  PeerSearchHitsHead head;
  static SearchHit hits[SEARCH_HITS_PER_PAGE];
  // Also refuses more than 10 hits and the 12-byte reply without hits.
  if (!ReadSearchHits(packet, room, head, hits)) {
    CloseAskingConnection(slot);
    return;
  }
  // Read while the connection is open: it may be closed just below, and the rows still need these
  // values.
  u32 ip = GetOutboundAddress(slot);
  u16 port = GetOutboundPort(slot);
  u32 ping = s.pingMs;
  u32 n = head.hitCount;
  // 23 hits come as pages of 10, 10 and 3, and the third closes the connection. Exactly 20 hits
  // cost a third request that adds no rows.
  if (n == SEARCH_HITS_PER_PAGE)
    SendSearchRequest(slot, head.nextIndex);
  else
    CloseAskingConnection(slot);
  if (n == 0) return;
  char owner[USER_ID_SIZE], name[128], ext[6], size[32], pingText[16];
  std::memcpy(owner, head.ownerId, USER_ID_SIZE);
  // The text comes from the peer and may fill its field without a NUL.
  owner[USER_ID_SIZE - 1] = 0;
  std::snprintf(pingText, sizeof pingText, "%dms", static_cast<int>(ping));
  for (u32 i = 0; i < n; ++i) {
    std::memcpy(name, hits[i].fileName, sizeof name);
    name[sizeof name - 1] = 0;
    // The record is given the name as received; the masking below changes only the local copy that
    // goes to the row.
    int at = AddResultRecord(searchSlot, owner, name, hits[i].fileSize, ping, hits[i].itemIndex, ip, port, MARK_NONE, 0);
    if (at < 0) {
      // A refused record ends the whole search, not just this peer's part. The break still leads
      // to the label update for rows already added.
      StopSearch();
      break;
    }
    const ResultRecord& r = resultSlots[searchSlot].records[at];
    MaskForbiddenWords(name);
    MaskBlockedWords(name);
    CopyText(ext, r.ext);
    FormatThousands(size, r.fileSize);
    InsertSearchRow(searchSlot, static_cast<u32>(at), owner, name, ext, size, pingText, head.adultFlag == 0 ? 1 : 0,
                    static_cast<u32>(at));
  }
  UpdateResultCountLabel();
}

// The tests depend on their order: the slot must be valid before it is used as an index, and the
// stats must be read before they size the buffers.
void OnPeerStats(u32 slot, const u8* packet, u32 room) {
  PeerStats stats;
  int k = BrowseSlotOf(slot);
  // The reader holds the counts to their bounds as well.
  if (k < 0 || !ReadStats(packet, room, stats) ||
      !AllocBrowseBuffers(static_cast<u32>(k), stats.fileCount, stats.folderCount, stats.fileTableSize,
                          stats.folderTableSize)) {
    CloseAskingConnection(slot);
    return;
  }
  SendTableRequest(slot, PK_PEER_FOLDER_TABLE_REQUEST, TABLE_FROM_START);
}

// Copies one piece into its table; the count of bytes taken, or -1 when the
// connection was closed.
static int TakePiece(u32 slot, const u8* packet, u32 room, u16 kind, int& k, PeerTablePiece& piece) {
  k = BrowseSlotOf(slot);
  if (k < 0 || !HasResultRecords(static_cast<u32>(k))) {
    CloseAskingConnection(slot);
    return -1;
  }
  ResultSlot& r = resultSlots[k];
  bool files = kind == PK_PEER_FILE_TABLE_PIECE;
  u32 size = files ? r.fileTableSize : r.folderTableSize;
  u8* buffer = files ? r.fileTableBuffer : r.folderTableBuffer;
  // The size comes from the accepted stats. The copy below has no bounds test of its own and
  // relies on the reader to keep offset and byte count within it.
  if (!buffer || !ReadTablePiece(packet, room, kind, size, piece)) {
    CloseAskingConnection(slot);
    return -1;
  }
  std::memcpy(buffer + piece.offset, piece.data, piece.byteCount);
  return piece.byteCount;
}

void OnPeerFolderTablePiece(u32 slot, const u8* packet, u32 room) {
  static PeerTablePiece piece;
  int k = -1;
  int count = TakePiece(slot, packet, room, PK_PEER_FOLDER_TABLE_PIECE, k, piece);
  if (count < 0) return;
  // A full piece means that more may follow; a shorter one ends the table.
  if (count == CHUNK_SIZE) {
    SendTableRequest(slot, PK_PEER_FOLDER_TABLE_REQUEST, TABLE_NEXT_PIECE);
    return;
  }
  ResultSlot& r = resultSlots[k];
  // The last piece must end exactly at the size given in the stats, so a table cut short is not
  // unpacked.
  if (piece.offset + static_cast<u32>(count) != r.folderTableSize ||
      !UnpackPeerFolderTable(static_cast<u32>(k), r.ownerId)) {
    CloseAskingConnection(slot);
    return;
  }
  // Requested before the tree is filled, so the peer can answer in the meantime.
  SendTableRequest(slot, PK_PEER_FILE_TABLE_REQUEST, TABLE_FROM_START);
  BeginListFill(FILL_BROWSE_TREE, static_cast<u32>(k), 0);
  FillFolderTree(static_cast<u32>(k), nullptr, NONE_INDEX);
  InsertBrowseTreeItem(static_cast<u32>(k), nullptr, "모든파일", 3, 2, ALL_FILES_ITEM);
  EndListFill(FILL_BROWSE_TREE, static_cast<u32>(k));
}

void OnPeerFileTablePiece(u32 slot, const u8* packet, u32 room) {
  static PeerTablePiece piece;
  int k = -1;
  int count = TakePiece(slot, packet, room, PK_PEER_FILE_TABLE_PIECE, k, piece);
  if (count < 0) return;
  if (count == CHUNK_SIZE) {
    SendTableRequest(slot, PK_PEER_FILE_TABLE_REQUEST, TABLE_NEXT_PIECE);
    return;
  }
  u32 ip = GetOutboundAddress(slot);
  u16 port = GetOutboundPort(slot);
  // The connection has done its work whether or not the table proves usable, so the returns below
  // need no close of their own.
  CloseAskingConnection(slot);
  ResultSlot& r = resultSlots[k];
  if (piece.offset + static_cast<u32>(count) != r.fileTableSize) return;
  if (!UnpackPeerFileTable(static_cast<u32>(k), ip, port, r.ownerId, static_cast<u8>(r.serverFlags & 0xFF))) return;
  FillBrowseFileList(static_cast<u32>(k));
  UpdateResultCountLabel();
  UpdateSelectionSizeLabel();
}

// Here `slot` is a result slot, not a connection. BS_NO_SERVER is kept rather than overwritten
// with the ended state.
void MarkBrowseFailed(u32 slot) {
  if (slot >= RESULT_SLOT_COUNT || resultSlots[slot].browseState == BS_NO_SERVER) return;
  resultSlots[slot].browseState = BS_ENDED;
  RedrawResultTabButtons();
  ShowServerInfoBalloon(slot);
}
