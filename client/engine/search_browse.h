// The asking side of searches and browses on outgoing connections.
#pragma once
#include "client/engine/types.h"

// The running search: its word, and the result slot that takes its hits.
extern char searchWord[128];
extern u32 searchSlot;

void OnPeerConnectedSearch(u32 slot);
void OnPeerConnectedBrowse(u32 slot);
void OnPeerSearchHits(u32 slot, const u8* packet, u32 room);
void OnPeerStats(u32 slot, const u8* packet, u32 room);
void OnPeerFolderTablePiece(u32 slot, const u8* packet, u32 room);
void OnPeerFileTablePiece(u32 slot, const u8* packet, u32 room);
// A browse connection ended after its stats were accepted.
void MarkBrowseFailed(u32 resultSlot);
