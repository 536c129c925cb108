// A browsed user's share tables as received: the packed archives are inflated in
// memory (the entry's stored name is never used) and parsed into the slot's records.
// Plain C++ over bytes.
#pragma once
#include <vector>

#include "client/engine/types.h"

// Longest entries the two table formats can hold: a 127-byte file name with its
// length, folder and size; a 260-byte folder name with its length and parent.
const u32 FILE_TABLE_ENTRY_MAX = 1 + 127 + 2 + 1 + 4;
const u32 FOLDER_TABLE_ENTRY_MAX = 2 + 260 + 2;

// What a table of `count` entries can need at most once unpacked.
u32 FileTableCap(u32 count);
u32 FolderTableCap(u32 count);

enum TableInflateResult : int { INFLATE_OK = 0, INFLATE_BAD_ARCHIVE = 1, INFLATE_NO_MEMORY = 2 };
// Takes the archive's single entry into out. Refused (INFLATE_BAD_ARCHIVE): anything
// but exactly one entry under a plain name (the name is not used otherwise), an
// entry larger than cap or inflating past its stored size, damaged data.
int InflateTableArchive(const u8* archive, u32 size, u32 cap, std::vector<u8>& out);

// Parse of the unpacked tables into the slot: the number of entries taken.
u32 ParseFileTable(u32 slot, const u8* data, u32 size, u32 ownerIp, u16 ownerPort, const char* ownerId, u8 ownerFlag);
u32 ParseFolderTable(u32 slot, const u8* data, u32 size);

// 1 when the whole announced table was taken; 0 otherwise (messages shown as needed).
int UnpackPeerFileTable(u32 slot, u32 ownerIp, u16 ownerPort, const char* ownerId, u8 ownerFlag);
int UnpackPeerFolderTable(u32 slot, const char* ownerId);
