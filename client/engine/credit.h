// Credit accounting: the downloader's charges, the uploader's credits and payment
// watch, the status line and the speed class shown beside it.
#pragma once
#include "client/engine/types.h"

struct SessionRecord;

const u32 CREDIT_UNIT_BYTES = 104448;
const u32 CHARGE_PERIOD_MS = 20000;
const u32 PAYMENT_LATE_MS = 41000;
const u32 PAYMENT_STOP_MS = 50000;
const u32 CREDIT_CHECK_REPORTS = 4;

enum ChargeMode : u32 { CHARGE_FINAL = 0, CHARGE_PERIODIC = 1, CHARGE_INTERRUPTED = 2 };
enum PaymentState : u32 { PAY_OK = 0, PAY_LATE = 1, PAY_INVALID = 2, PAY_OVERDUE = 3 };
enum SpeedClass : u16 { SPEED_NORMAL = 1, SPEED_REDUCED = 2, SPEED_LOWEST = 3 };

// Icons of the speed class display.
const u32 ICON_SPEED_LOWEST = 161;
const u32 ICON_SPEED_NORMAL = 162;
const u32 ICON_SPEED_REDUCED = 163;

// The class the credit text shows: 0 normal, 2 reduced, 3 lowest.
extern u32 shownSpeedClass;

// 1 with *units set when a charge is due for download record i; 0 otherwise.
int ComputeDownloadCharge(u32 index, u32* units, u32 mode);
// Books n charged units on the session and redraws the speed class.
void BookDownloadCharge(u32 units);
// Charges the whole units not yet charged of a download whose connection was lost.
void ChargeInterruptedDownload(u32 index);
// A credit of the central server for an upload to `downloaderId` of share item `item`.
void CreditUpload(const char* downloaderId, u16 item, u32 units);
u32 GetUploadPaymentState(u32 index);

SpeedClass SpeedClassOf(const SessionRecord& s);
SpeedClass GetSpeedClass();
void UpdateSpeedClass();

// What UpdateSpeedClass shows for a session, given the class shown now: changed is
// 0 when nothing is redrawn; balloon is 1 when the class itself changed.
struct CreditDisplay {
  int changed;
  int balloon;
  u32 shown;
  u32 iconId;
  char text[128];
};
CreditDisplay PlanCreditDisplay(const SessionRecord& s, u32 shown);

const size_t STATUS_LINE_SIZE = 160;
void FormatStatusLine(char* out, size_t room, u64 balance, u64 earned, u64 spent, int downloads, int uploads);
// Rewrites the status line and, when a tip is given, the tray tip.
void UpdateStatusLine(const char* tip);
