// The help tour's steps, the server-information balloon that stays only while a
// receiving browse tab is in front, and the credit balloon that a click removes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "client/engine/result_slots.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/balloons.h"
#include "client/ui/pages.h"
#include "pages/pages_fixture.h"

namespace {

// Drives the balloons through their show, hide and click calls and reads the results from
// tourStep, the shown flags and the tooltip's own text. The fixture builds the window and tabs
// first, then the default settings, then the balloons, which need the main window. Whether the
// server-information balloon stays depends on the tab in front and on the browse state of the slot
// behind it, so the tests change those two between calls.
class BalloonsTest : public PagesFixture {
 protected:
  void SetUp() override {
    PagesFixture::SetUp();
    SetDefaultSettings();
    CreateBalloons();
  }
  std::string HelpText() {
    char text[256] = {};
    TOOLINFOA tool = {};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = mainWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(mainWindow);
    tool.lpszText = text;
    // The tool is looked up by hwnd and uId together; wParam limits the copy to the size of the
    // buffer.
    SendMessageA(helpBalloon, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
  }
  // A browse tab at tab 5 backed by slot 2.
  void BrowseTab(u16 state) {
    int n = AppendTab("owner     ");
    // Tabs 0 to 4 are the fixed pages, so tab 5 is entry 0 of the map, and the slot points back
    // with the same 0.
    tabSlotMap[0] = 2;
    resultSlots[2].tabNumber = 0;
    resultSlots[2].mode = RS_BROWSE;
    resultSlots[2].browseState = state;
    SendMessageA(tabControl, TCM_SETCURSEL, static_cast<WPARAM>(n), 0);
  }
};

TEST_F(BalloonsTest, LeftClicksMoveTheTourOnOnlyFromTheStepsThatWaitForThem) {
  struct Case {
    u32 state, step, stepAfter;
  } cases[] = {
      {TOUR_SETTINGS, 2, 3}, {TOUR_SETTINGS, 4, 5}, {TOUR_SETTINGS, 5, 6}, {TOUR_SETTINGS, 3, 3},
      {TOUR_SETTINGS, 1, 1}, {TOUR_SEARCH_HELP, 2, 2}, {TOUR_OFF, 2, 2},   {5, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.step);
    settings.tourState = c.state;
    tourStep = c.step;
    OnTourLeftClick();
    EXPECT_EQ(tourStep, c.stepAfter);
  }
  ShowHelpBalloon(4);
  EXPECT_EQ(HelpText(), "서버의 제목을 입력 하세요\r\n(마우스 왼쪽클릭:다음 도움말)");
  // The step is 4 already, so a 100 stored as a step would show up here.
  ShowHelpBalloon(100);
  EXPECT_EQ(tourStep, 4u) << "the search help leaves the step";
  EXPECT_EQ(HelpText().substr(0, 10), std::string(searchHelpText).substr(0, 10));
}

TEST_F(BalloonsTest, ServerInfoStaysOnlyWhileAReceivingBrowseTabIsInFront) {
  BrowseTab(BS_RECEIVING);
  ShowServerInfoBalloon(2);
  EXPECT_EQ(serverInfoBalloonShown, 1u);
  HideServerInfoBalloon();
  EXPECT_EQ(serverInfoBalloonShown, 1u) << "kept while the receiving tab is in front";
  ShowServerInfoBalloon(3);
  EXPECT_EQ(serverInfoBalloonShown, 1u) << "another slot does not hide the front tab's balloon";

  resultSlots[2].browseState = BS_ENDED;
  ShowServerInfoBalloon(2);
  EXPECT_EQ(serverInfoBalloonShown, 0u) << "an ended browse hides it";

  resultSlots[2].browseState = BS_RECEIVING;
  ShowServerInfoBalloon(2);
  // Setting the selection by message sends no TCN_SELCHANGE, so no page handler runs and the hide
  // call alone has to notice the other tab.
  SendMessageA(tabControl, TCM_SETCURSEL, 1, 0);
  HideServerInfoBalloon();
  EXPECT_EQ(serverInfoBalloonShown, 0u) << "another page in front hides it";
}

TEST_F(BalloonsTest, CreditBalloonGoesAtTheNextClick) {
  settings.tourState = TOUR_OFF;
  ShowCreditBalloon();
  EXPECT_EQ(creditBalloonShown, 1u);
  // The tour is off, so this click has no step to move and only the balloon is left for it to act
  // on.
  OnTourLeftClick();
  EXPECT_EQ(creditBalloonShown, 0u);
}

}  // namespace
