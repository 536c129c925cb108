// The session record of the logged-in user.
#include "client/engine/session.h"

#include "client/engine/arena.h"
#include "client/engine/message_box.h"

// Keeps the one session record, taken from the caller's arena; ClearSessionCounters writes through
// `session` without a check, so a successful AllocSessionRecord has to come first, and the counter
// reset leaves ownId alone.
SessionRecord* session = nullptr;
u32 partitionCount = 0;

int AllocSessionRecord(Arena& pool) {
  session = static_cast<SessionRecord*>(pool.Alloc(sizeof(SessionRecord)));
  if (!session) {
    ShowMessage("에러", "메모리가 모자랍니다.");
    return 0;
  }
  ClearSessionCounters();
  return 1;
}

void ClearSessionCounters() {
  session->balance = session->spentSinceLogin = session->earnedSinceLogin = 0;
  session->uploadTotal = session->downloadTotal = 0;
  session->shownUploadTotal = session->shownDownloadTotal = 0;
}

void ReleaseSessionRecord() {}
