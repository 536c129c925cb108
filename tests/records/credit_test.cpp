// Credit accounting: charges, their booking, the payment watch and the speed class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/credit.h"
#include "tables_fixture.h"

// Checks credit accounting against the shared record tables, the global session and a settable
// clock, testNow. Tables of cases set up one record or the session, run a single function and
// compare both its result and the fields it changed. The charge computation comes first, then the
// booking that takes units from the balance and adds them to the totals, then the payment watch on
// uploads. The last tests derive the speed class from the session and follow it into the display
// text, and check the layout of the status line.
class CreditTest : public TablesTest {};

// The literal byte counts in the cases assume a unit of 104448 bytes: 52224 is half of it and
// 156672 is one and a half. A change of the constant means new numbers there.
const u32 UNIT = CREDIT_UNIT_BYTES;

// A due value of 0 means no charge is made yet, and units is then not compared. unitsChargedAfter
// is the record's own counter after the call, which a due periodic charge brings up to date, while
// final and interrupted charges leave it as it was.
struct ChargeCase {
  const char* what;
  u32 mode;
  u64 received;
  u32 unitsCharged;
  u32 lastChargeTime;
  u32 now;
  int due;
  u32 units;
  u32 unitsChargedAfter;
};

// Final charges round to the nearest unit, subtract what was charged before and cost at least one:
// 5.6 units become 6, less 3 gives 3. Periodic charges come due after 20000 ms and count whole
// units. Their time difference is unsigned, so 0x4000 minus 0xFFFFF000 gives 20480 and is due. A
// counter above the units received charges 0 and drops to them, here from 5 to 3.
TEST_F(CreditTest, ChargesOfADownload) {
  const ChargeCase cases[] = {
      {"final below half a unit: the minimum", CHARGE_FINAL, 52223, 0, 0, 1000, 1, 1, 0},
      {"final of exactly half a unit", CHARGE_FINAL, 52224, 0, 0, 1000, 1, 1, 0},
      {"final of 1.5 units less a byte", CHARGE_FINAL, 156671, 0, 0, 1000, 1, 1, 0},
      {"final of 1.5 units rounds up", CHARGE_FINAL, 156672, 0, 0, 1000, 1, 2, 0},
      {"final of nothing still costs a unit", CHARGE_FINAL, 0, 0, 0, 1000, 1, 1, 0},
      {"final of a resumed download", CHARGE_FINAL, 5 * UNIT + UNIT * 6 / 10, 3, 0, 1000, 1, 3, 3},
      {"final after periodic charges", CHARGE_FINAL, 10 * UNIT, 8, 0, 1000, 1, 2, 8},
      {"periodic too early", CHARGE_PERIODIC, 10 * UNIT, 2, 1000, 20999, 0, 0, 2},
      {"periodic due", CHARGE_PERIODIC, 10 * UNIT + 5, 2, 1000, 21000, 1, 8, 10},
      {"periodic due without a new unit", CHARGE_PERIODIC, 2 * UNIT + 5, 2, 1000, 21000, 1, 0, 2},
      {"periodic due across the clock's wrap", CHARGE_PERIODIC, 4 * UNIT, 1, 0xFFFFF000u, 0x4000, 1, 3, 4},
      {"periodic when more was charged than received", CHARGE_PERIODIC, 3 * UNIT, 5, 0, 30000, 1, 0, 3},
      {"interrupted: whole units only", CHARGE_INTERRUPTED, 7 * UNIT + UNIT - 1, 3, 0, 1000, 1, 4, 3},
      {"interrupted before a new unit", CHARGE_INTERRUPTED, 3 * UNIT + 100, 3, 0, 1000, 1, 0, 3},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadRecord& d = PutDownload(4, "up", "f", DS_TRANSFERRING);
    d.received = c.received;
    d.unitsCharged = c.unitsCharged;
    d.lastChargeTime = c.lastChargeTime;
    testNow = c.now;
    // No case expects 999, so a call that reports a charge without writing units fails the
    // comparison below.
    u32 units = 999;
    EXPECT_EQ(ComputeDownloadCharge(4, &units, c.mode), c.due);
    if (c.due) {
      EXPECT_EQ(units, c.units);
    }
    EXPECT_EQ(d.unitsCharged, c.unitsChargedAfter);
    // A periodic charge that is due restarts the interval even when it comes to 0 units; otherwise
    // the stamp stays.
    u32 stampAfter = c.mode == CHARGE_PERIODIC && c.due ? c.now : c.lastChargeTime;
    EXPECT_EQ(d.lastChargeTime, stampAfter);
    // The first call after the loop needs slot 4 to be empty again.
    RemoveDownloadRecord(4);
  }
  u32 units = 0;
  EXPECT_EQ(ComputeDownloadCharge(4, &units, CHARGE_FINAL), 0);  // free
  EXPECT_EQ(ComputeDownloadCharge(MAX_DOWNLOADS, &units, CHARGE_FINAL), 0);
}

struct BookingCase {
  u64 balance;
  u32 charge;
  u64 balanceAfter, spentAfter, downloadTotalAfter;
};

// spentSinceLogin grows by what was really taken, downloadTotal by the full charge. With a balance
// of 3 and a charge of 5, the balance stops at 0, spent goes from 100 to 103 and the total from
// 200 to 205.
TEST_F(CreditTest, BookingTakesAtMostTheBalance) {
  const BookingCase cases[] = {
      {10, 4, 6, 104, 204},
      {5, 5, 0, 105, 205},
      {3, 5, 0, 103, 205},
      {0, 7, 0, 100, 207},
  };
  for (const BookingCase& c : cases) {
    SCOPED_TRACE(c.balance);
    session->balance = c.balance;
    session->spentSinceLogin = 100;
    session->downloadTotal = 200;
    BookDownloadCharge(c.charge);
    EXPECT_EQ(session->balance, c.balanceAfter);
    EXPECT_EQ(session->spentSinceLogin, c.spentAfter);
    EXPECT_EQ(session->downloadTotal, c.downloadTotalAfter);
  }
}

TEST_F(CreditTest, InterruptedDownloadBooksOnlyNewWholeUnits) {
  session->balance = 50;
  DownloadRecord& d = PutDownload(0, "up", "f", DS_TRANSFERRING);
  d.received = 3 * UNIT + 10;
  d.unitsCharged = 3;
  ChargeInterruptedDownload(0);
  EXPECT_EQ(session->balance, 50u);
  EXPECT_EQ(session->downloadTotal, 0u);
  // Six units received less the three already charged books 3, which takes the balance from 50 to
  // 47.
  d.received = 6 * UNIT;
  ChargeInterruptedDownload(0);
  EXPECT_EQ(session->balance, 47u);
  EXPECT_EQ(session->spentSinceLogin, 3u);
  EXPECT_EQ(session->downloadTotal, 3u);
  ChargeInterruptedDownload(5);  // free: nothing
  EXPECT_EQ(session->downloadTotal, 3u);
}

struct PaymentCase {
  const char* what;
  u32 lastCreditTime;
  u32 now;
  u32 state;
};

// An upload is late from 41000 ms after its last credit and overdue from 50000 ms, both limits
// included. In the wrap case the sum overflows to 36904, and the unsigned difference still gives
// 41000.
TEST_F(CreditTest, PaymentWatchLimits) {
  const PaymentCase cases[] = {
      {"just credited", 5000, 5000, PAY_OK},
      {"one ms before late", 5000, 45999, PAY_OK},
      {"late", 5000, 46000, PAY_LATE},
      {"one ms before overdue", 5000, 54999, PAY_LATE},
      {"overdue", 5000, 55000, PAY_OVERDUE},
      {"late across the clock's wrap", 0xFFFFF000u, 0xFFFFF000u + 41000, PAY_LATE},
      {"a real stamp of 0 is a stamp", 0, 30000, PAY_OK},
  };
  for (const PaymentCase& c : cases) {
    SCOPED_TRACE(c.what);
    UploadRecord& u = PutUpload(9, "down", "f", US_TRANSFERRING);
    u.lastCreditTime = c.lastCreditTime;
    testNow = c.now;
    EXPECT_EQ(GetUploadPaymentState(9), c.state);
    RemoveUploadRecord(9);
  }
  EXPECT_EQ(GetUploadPaymentState(9), static_cast<u32>(PAY_INVALID));
  EXPECT_EQ(GetUploadPaymentState(MAX_UPLOADS), static_cast<u32>(PAY_INVALID));
}

// Credits are matched by the whole downloader id and the item index. From the fourth report on,
// credited units below half of the whole units sent make the upload overdue, whatever its time
// stamp says.
TEST_F(CreditTest, CreditsFindTheirUploadAndTheFourthReportChecksPayment) {
  testNow = 1000;  // near the clock's start, where a stamp of 0 would not stop anything
  UploadRecord& other = PutUpload(1, "down", "x", US_TRANSFERRING);
  other.itemIndex = 4;
  UploadRecord& u = PutUpload(3, "down", "f", US_TRANSFERRING);
  u.itemIndex = 7;
  u.sent = 20 * UNIT + 5;
  u.lastCreditTime = 1000;

  CreditUpload("down", 8, 10);  // another item: nothing
  CreditUpload("dow", 7, 10);   // another id: nothing
  EXPECT_EQ(u.creditReports, 0u);
  for (int i = 0; i < 3; ++i) CreditUpload("down", 7, 1);
  EXPECT_EQ(u.creditReports, 3u);
  testNow = 2000;
  EXPECT_EQ(GetUploadPaymentState(3), static_cast<u32>(PAY_OK));
  CreditUpload("down", 7, 1);  // 4 credited against 20 whole units sent
  EXPECT_EQ(u.lastCreditTime, 2000u);
  // The clock equals lastCreditTime here, so the time limits alone would give PAY_OK; the low
  // share of credits decides.
  EXPECT_EQ(GetUploadPaymentState(3), static_cast<u32>(PAY_OVERDUE));
  EXPECT_EQ(GetUploadPaymentState(1), static_cast<u32>(PAY_OK));
  CreditUpload("down", 7, 6);  // 10 now: half of 20, paid enough again
  EXPECT_EQ(GetUploadPaymentState(3), static_cast<u32>(PAY_OK));
  u.sent = 40 * UNIT;
  CreditUpload("down", 7, 1);  // 11 against 40: checked again at every report
  EXPECT_EQ(GetUploadPaymentState(3), static_cast<u32>(PAY_OVERDUE));
  EXPECT_EQ(u.unitsCredited, 11u);
  EXPECT_EQ(other.creditReports, 0u);
}

struct ClassCase {
  u64 balance, uploadTotal, downloadTotal;
  SpeedClass speedClass;
};

// A balance of 0 gives the lowest class whatever the totals, and 10000 or more the normal one. In
// between, uploads must at least equal downloads: 500 against 500 is normal, 499 is reduced.
TEST_F(CreditTest, SpeedClassRule) {
  const ClassCase cases[] = {
      {10000, 0, 500, SPEED_NORMAL},  {9999, 10, 500, SPEED_REDUCED}, {9999, 500, 500, SPEED_NORMAL},
      {1, 499, 500, SPEED_REDUCED},   {0, 0, 500, SPEED_LOWEST},      {0, 900, 500, SPEED_LOWEST},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.balance);
    session->balance = c.balance;
    session->uploadTotal = c.uploadTotal;
    session->downloadTotal = c.downloadTotal;
    EXPECT_EQ(GetSpeedClass(), c.speedClass);
  }
}

TEST_F(CreditTest, CreditDisplayRedrawsOnlyWhatChanged) {
  SessionRecord s{};
  s.balance = 20000;
  CreditDisplay d = PlanCreditDisplay(s, 0);
  EXPECT_EQ(d.changed, 0);
  EXPECT_EQ(d.balloon, 0);

  s.balance = 500;
  s.uploadTotal = 12;
  s.downloadTotal = 3456;
  d = PlanCreditDisplay(s, 0);
  EXPECT_EQ(d.changed, 1);
  EXPECT_EQ(d.balloon, 1);
  EXPECT_EQ(d.shown, 2u);
  EXPECT_EQ(d.iconId, ICON_SPEED_REDUCED);
  // The trailing spaces belong to each text, 19, 21 and 31 of them in this test, and do not pad
  // the texts to one common width.
  EXPECT_EQ(std::string(d.text), "업로드,다운로드Zek 수치(12/3456)(다운속도감소)" + std::string(19, ' '));

  // Shown already with these totals: a change of the balance alone redraws nothing.
  s.shownUploadTotal = 12;
  s.shownDownloadTotal = 3456;
  s.balance = 400;
  d = PlanCreditDisplay(s, 2);
  EXPECT_EQ(d.changed, 0);
  s.downloadTotal = 3457;
  d = PlanCreditDisplay(s, 2);
  EXPECT_EQ(d.changed, 1);
  EXPECT_EQ(d.balloon, 0);

  s.balance = 0;
  d = PlanCreditDisplay(s, 2);
  EXPECT_EQ(d.balloon, 1);
  EXPECT_EQ(d.iconId, ICON_SPEED_LOWEST);
  EXPECT_EQ(std::string(d.text), "Zek이 부족합니다(다운속도최저)" + std::string(21, ' '));
  // downloadTotal is 3457 against 3456 shown, yet nothing changes, because the text of the lowest
  // class carries no totals.
  EXPECT_EQ(PlanCreditDisplay(s, 3).changed, 0);

  s.balance = 10000;
  d = PlanCreditDisplay(s, 3);
  EXPECT_EQ(d.iconId, ICON_SPEED_NORMAL);
  EXPECT_EQ(std::string(d.text), "다운로드속도 정상" + std::string(31, ' '));

  // UpdateSpeedClass keeps what it showed.
  session->balance = 9000;
  session->uploadTotal = 1;
  session->downloadTotal = 2;
  shownSpeedClass = 0;
  UpdateSpeedClass();
  EXPECT_EQ(shownSpeedClass, 2u);
  EXPECT_EQ(session->shownUploadTotal, 1u);
  EXPECT_EQ(session->shownDownloadTotal, 2u);
  // The charge empties the balance, and booking refreshes the shown class itself, without another
  // call of UpdateSpeedClass.
  BookDownloadCharge(9000);
  EXPECT_EQ(shownSpeedClass, 3u);
  shownSpeedClass = 0;
}

// The balance needs more than 32 bits. The expected spacing is that of left-aligned fields, nine
// columns for the two amounts and three for the file counts, with a space between the parts.
TEST(StatusLine, Layout) {
  char line[STATUS_LINE_SIZE];
  FormatStatusLine(line, sizeof line, 12345678901ull, 7, 0, 3, 12);
  std::string pad8(8, ' ');
  EXPECT_EQ(std::string(line), "현재Zek:12345678901 접속후수입:7" + pad8 + " 접속후지출:0" + pad8 +
                                   " 받는파일:3   보내는파일:12 ");
}
