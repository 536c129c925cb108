// Credit accounting: charges of downloads, credits and payment watch of uploads,
// the speed class and the status line's text.
#include "client/engine/credit.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "client/engine/central_packets.h"
#include "client/engine/clock.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/session.h"
#include "client/engine/tray_icon.h"
#include "client/engine/ui_calls.h"

// Keeps the credit accounts of downloads and uploads and derives the speed class and status texts
// from them. Download charges are computed from the bytes received and booked on the session,
// which may change the class; credit reports update the matching upload record, from which its
// payment state is judged. UpdateSpeedClass compares the session with the class last displayed,
// held in this variable, and touches the interface only when something differs. Most functions do
// nothing, or return a fixed answer, while the session or record tables are absent.
u32 shownSpeedClass = 0;

// Returns 1 with the units not yet charged, or 0 with *units untouched. For 2.5 units received and
// 1 already charged, the final mode gives 3 - 1 = 2 and the interrupted mode 2 - 1 = 1.
int ComputeDownloadCharge(u32 index, u32* units, u32 mode) {
  if (!records.downloads || index >= MAX_DOWNLOADS) return 0;
  DownloadRecord& d = records.downloads[index];
  if (d.state == DS_FREE) return 0;
  u64 whole = d.received / CREDIT_UNIT_BYTES;
  if (mode == CHARGE_FINAL) {
    if (d.received % CREDIT_UNIT_BYTES >= CREDIT_UNIT_BYTES / 2) ++whole;
    // A finished download costs at least one unit, however small it is.
    if (whole == 0) whole = 1;
  } else if (mode != CHARGE_INTERRUPTED) {
    u32 now = NowMs();
    // The unsigned difference stays right when the millisecond clock wraps: 5 - 0xFFFFFFF0 is 21.
    if (now - d.lastChargeTime < CHARGE_PERIOD_MS) return 0;
    d.lastChargeTime = now;
  }
  // A file of 2^32 units would be 448 TB; the units travel as u32.
  u32 u = whole > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(whole);
  // Keeps the subtraction below from wrapping when more was charged than the bytes now account
  // for.
  if (d.unitsCharged > u) d.unitsCharged = u;
  *units = u - d.unitsCharged;
  // The other modes do not advance the record, so repeating such a call gives the same units
  // again.
  if (mode == CHARGE_PERIODIC) d.unitsCharged = u;
  return 1;
}

// The balance stops at zero, and only what it covered counts as spent, while downloadTotal takes
// the full charge. With a balance of 5 and 8 units, spent grows by 5 and downloadTotal by 8.
void BookDownloadCharge(u32 units) {
  if (!session) return;
  SessionRecord& s = *session;
  if (s.balance >= units) {
    s.balance -= units;
    s.spentSinceLogin += units;
  } else {
    s.spentSinceLogin += s.balance;
    s.balance = 0;
  }
  s.downloadTotal += units;
  UpdateSpeedClass();
}

// Whole units only, and nothing is sent or booked when none are outstanding.
void ChargeInterruptedDownload(u32 index) {
  u32 units = 0;
  if (!ComputeDownloadCharge(index, &units, CHARGE_INTERRUPTED) || units == 0) return;
  const DownloadRecord& d = records.downloads[index];
  SendDownloadCharge(d.uploaderId, units, d.itemIndex);
  BookDownloadCharge(units);
}

void CreditUpload(const char* downloaderId, u16 item, u32 units) {
  if (!records.uploads || records.uploadCount == 0) return;
  u32 seen = 0;
  // Free slots may lie between used ones, so the scan ends once uploadCount used slots have been
  // seen.
  for (u32 i = 0; i < MAX_UPLOADS && seen < records.uploadCount; ++i) {
    UploadRecord& u = records.uploads[i];
    if (u.state == US_FREE) continue;
    ++seen;
    if (std::strncmp(u.downloaderId, downloaderId, USER_ID_SIZE) != 0 || u.itemIndex != item) continue;
    u.unitsCredited += units;
    u.lastCreditTime = NowMs();
    u.creditReports += 1;
    // From the fourth report on, a downloader that paid for less than half of what
    // it received is marked; every later report judges afresh.
    if (u.creditReports >= CREDIT_CHECK_REPORTS)
      u.nonPaying = u.unitsCredited < (u.sent / CREDIT_UNIT_BYTES) / 2 ? 1 : 0;
    return;
  }
}

// The non-paying mark outranks the clock, so a recent report does not hide it. Otherwise the time
// since lastCreditTime decides, with the longer limit tested first.
u32 GetUploadPaymentState(u32 index) {
  if (!records.uploads || index >= MAX_UPLOADS) return PAY_INVALID;
  const UploadRecord& u = records.uploads[index];
  if (u.state == US_FREE) return PAY_INVALID;
  if (u.nonPaying) return PAY_OVERDUE;
  u32 elapsed = NowMs() - u.lastCreditTime;
  if (elapsed >= PAYMENT_STOP_MS) return PAY_OVERDUE;
  if (elapsed >= PAYMENT_LATE_MS) return PAY_LATE;
  return PAY_OK;
}

// An empty balance gives the lowest class whatever the totals. A balance of 9999 with 5 uploaded
// and 6 downloaded is reduced; at 10000 it is normal.
SpeedClass SpeedClassOf(const SessionRecord& s) {
  if (s.balance == 0) return SPEED_LOWEST;
  if (s.balance >= 10000 || s.uploadTotal >= s.downloadTotal) return SPEED_NORMAL;
  return SPEED_REDUCED;
}

SpeedClass GetSpeedClass() { return session ? SpeedClassOf(*session) : SPEED_LOWEST; }

// The value 1 is not produced; PlanCreditDisplay and UpdateSpeedClass test for these same numbers.
static u32 ShownValue(SpeedClass c) { return c == SPEED_NORMAL ? 0 : c == SPEED_REDUCED ? 2 : 3; }

// Decides what to show without touching the interface. A change of class asks for balloon, text
// and icon; staying in the reduced class asks for new text and icon only if a total moved, because
// that text contains the totals.
CreditDisplay PlanCreditDisplay(const SessionRecord& s, u32 shown) {
  CreditDisplay d;
  std::memset(&d, 0, sizeof d);
  d.shown = ShownValue(SpeedClassOf(s));
  if (d.shown == shown && d.shown != 2) return d;
  d.balloon = d.shown != shown;
  if (d.shown == 2 && !d.balloon && s.shownUploadTotal == s.uploadTotal && s.shownDownloadTotal == s.downloadTotal)
    return d;
  d.changed = 1;
  if (d.shown == 0) {
    // An empty string in a width of 31 prints 31 spaces after the text.
    std::snprintf(d.text, sizeof d.text, "다운로드속도 정상%31s", "");
    d.iconId = ICON_SPEED_NORMAL;
  } else if (d.shown == 3) {
    std::snprintf(d.text, sizeof d.text, "Zek이 부족합니다(다운속도최저)%21s", "");
    d.iconId = ICON_SPEED_LOWEST;
  } else {
    std::snprintf(d.text, sizeof d.text, "업로드,다운로드Zek 수치(%" PRIu64 "/%" PRIu64 ")(다운속도감소)%19s",
                  s.uploadTotal, s.downloadTotal, "");
    d.iconId = ICON_SPEED_REDUCED;
  }
  return d;
}

void UpdateSpeedClass() {
  if (!session) return;
  CreditDisplay d = PlanCreditDisplay(*session, shownSpeedClass);
  if (d.balloon) ShowCreditBalloon();
  if (!d.changed) return;
  SetCreditText(d.text);
  SetSpeedIcon(d.iconId);
  // Remembers the totals just displayed, so the next plan can tell whether the reduced text is out
  // of date.
  if (d.shown == 2) {
    session->shownUploadTotal = session->uploadTotal;
    session->shownDownloadTotal = session->downloadTotal;
  }
  shownSpeedClass = d.shown;
}

void FormatStatusLine(char* out, size_t room, u64 balance, u64 earned, u64 spent, int downloads, int uploads) {
  // The largest u64 has 20 digits, so 24 bytes hold it with its NUL.
  char b[24], e[24], s[24];
  std::snprintf(b, sizeof b, "%" PRIu64, balance);
  std::snprintf(e, sizeof e, "%" PRIu64, earned);
  std::snprintf(s, sizeof s, "%" PRIu64, spent);
  std::snprintf(out, room, "현재Zek:%-11s 접속후수입:%-9s 접속후지출:%-9s 받는파일:%-3d 보내는파일:%-3d", b, e, s,
                downloads, uploads);
}

// A null tip leaves the tray tip alone; a given tip is set even without a session.
void UpdateStatusLine(const char* tip) {
  if (tip) trayIcon.SetTip(tip);
  if (!session) return;
  char line[STATUS_LINE_SIZE];
  FormatStatusLine(line, sizeof line, session->balance, session->earnedSinceLogin, session->spentSinceLogin,
                   CountDownloadsInProgress(), CountUploadsInProgress());
  SetStatusLineText(line);
}
