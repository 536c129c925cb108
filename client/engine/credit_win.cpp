// The status line and the tray tip.
#include "client/engine/credit.h"
#include "client/engine/peer_network.h"
#include "client/engine/session.h"
#include "client/engine/tray_icon.h"
#include "client/engine/ui_calls.h"

// Sets the tray tip first, since that needs no session, then formats the session's balance and
// totals with the counts of running transfers into the status line.
void UpdateStatusLine(const char* tip) {
  if (tip) trayIcon.SetTip(tip);
  if (!session) return;
  char line[STATUS_LINE_SIZE];
  FormatStatusLine(line, sizeof line, session->balance, session->earnedSinceLogin, session->spentSinceLogin,
                   CountDownloadsInProgress(), CountUploadsInProgress());
  SetStatusLineText(line);
}
