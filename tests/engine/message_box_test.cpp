// The message-box helpers: bounded formatting, captions and buttons.
#include <gtest/gtest.h>

#include <string>

#include "client/engine/message_box.h"
#include "tests/support/message_capture.h"

TEST(MessageBoxHelpers, TextIsCutToItsRoomAndTerminated) {
  MessageCapture capture;
  // Longer than the message room, so the result is one character short of MESSAGE_TEXT_SIZE, the
  // last place being kept for the terminator. The text after the path is lost in the cut.
  std::string path(5000, 'p');
  ShowMessage("에러", "%s파일이 없습니다.", path.c_str());
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text.size(), MESSAGE_TEXT_SIZE - 1);
  EXPECT_EQ(capture.boxes[0].caption, "에러");
  EXPECT_EQ(capture.boxes[0].buttons, BOX_OK);
}

TEST(MessageBoxHelpers, ReceivedTextIsNeverAFormat) {
  MessageCapture capture;
  // The text goes in as an argument, so its percent signs must come out unchanged. Used as a
  // format, %s and %n would reach for arguments that do not exist.
  ShowOwnedMessage(nullptr, "알림", "%s", "100% %s %n done");
  EXPECT_EQ(capture.boxes.at(0).text, "100% %s %n done");
}

TEST(MessageBoxHelpers, AskYesNoReturnsTheAnswer) {
  MessageCapture capture(ANSWER_NO);
  EXPECT_EQ(AskYesNo(nullptr, "경고", "계속할까요? %d", 3), ANSWER_NO);
  EXPECT_EQ(capture.boxes.at(0).buttons, BOX_YESNO);
  EXPECT_EQ(capture.boxes.at(0).text, "계속할까요? 3");
}
