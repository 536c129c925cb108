// The logged-in user's session record.
#pragma once
#include "client/engine/types.h"

// Declares the global record of the user's id, balances and transfer totals, plus the partition
// count the server list reads.
class Arena;

struct SessionRecord {
  UserId ownId;
  u64 balance;
  u64 spentSinceLogin;
  u64 earnedSinceLogin;
  u64 uploadTotal;
  u64 downloadTotal;
  u64 shownUploadTotal;
  u64 shownDownloadTotal;
};

extern SessionRecord* session;
extern u32 partitionCount;

int AllocSessionRecord(Arena& pool);
void ClearSessionCounters();
void ReleaseSessionRecord();
