// The edit box wrapper on a real window: Enter and Tab never reach the control,
// the text and font operations, one control per instance; and the tray icon's
// add, tip and removal as the notification area sees them.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/edit_box.h"
#include "client/engine/tray_icon.h"

namespace {

class EditBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowA("static", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, GetModuleHandleA(nullptr),
                            nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    box_.Destroy();
    DestroyWindow(parent_);
  }
  std::string Text() {
    char text[256] = "";
    box_.GetText(text, sizeof text);
    return text;
  }
  int EditChildren() {
    int n = 0;
    for (HWND w = GetWindow(parent_, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++n;
    return n;
  }

  HWND parent_ = nullptr;
  EditBox box_;
};

}  // namespace

// A multi-line control would take Enter and Tab as text; the box swallows both,
// as key presses and as characters, and lets other characters through.
TEST_F(EditBoxTest, EnterAndTabNeverReachTheControl) {
  box_.CreateSubclassed(parent_, GetModuleHandleA(nullptr), 5, 5, 200, 60,
                        ES_MULTILINE | ES_WANTRETURN | WS_VISIBLE, 0);
  ASSERT_NE(box_.window, nullptr);
  ShowWindow(parent_, SW_SHOWNOACTIVATE);
  ShowWindow(box_.window, SW_SHOW);
  SetFocus(box_.window);
  HWND focus = GetFocus();
  box_.SetText("ab");
  struct Case {
    UINT message;
    WPARAM value;
  };
  const Case swallowed[] = {{WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_TAB}, {WM_CHAR, '\r'}, {WM_CHAR, '\t'}};
  for (const Case& c : swallowed) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SendMessageA(box_.window, c.message, c.value, 0), 0);
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(GetFocus(), focus);
  }
  SendMessageA(box_.window, WM_KEYDOWN, VK_END, 0);
  SendMessageA(box_.window, WM_CHAR, 'c', 0);
  EXPECT_EQ(Text(), "abc");
}

TEST_F(EditBoxTest, NoControlLeavesTheBufferAlone) {
  char buffer[8] = "keep";
  box_.GetText(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "keep");
  box_.SetText("ignored");
  box_.Destroy();
  EXPECT_EQ(box_.window, nullptr);

  // Same after the control is gone.
  box_.CreateSubclassed(parent_, GetModuleHandleA(nullptr), 0, 0, 50, 20, 0, 0);
  box_.SetText("text");
  box_.Destroy();
  EXPECT_EQ(box_.window, nullptr);
  EXPECT_EQ(box_.parent, nullptr);
  box_.GetText(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "keep");
}

TEST_F(EditBoxTest, CreatingTwiceLeavesOneHiddenControl) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  box_.CreateSubclassed(parent_, instance, 1, 2, 50, 20, WS_VISIBLE, 0);
  HWND first = box_.window;
  box_.CreateSubclassed(parent_, instance, 30, 40, 60, 20, WS_VISIBLE | ES_AUTOHSCROLL, WS_EX_STATICEDGE);
  EXPECT_FALSE(IsWindow(first));
  ASSERT_TRUE(IsWindow(box_.window));
  EXPECT_EQ(EditChildren(), 1);
  EXPECT_FALSE(GetWindowLongA(box_.window, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongA(box_.window, GWL_EXSTYLE) & WS_EX_STATICEDGE);
  EXPECT_EQ(GetParent(box_.window), parent_);
  EXPECT_EQ(box_.parent, parent_);
  EXPECT_EQ(box_.instance, instance);
  EXPECT_EQ(box_.x, 30);
  EXPECT_EQ(box_.y, 40);
  EXPECT_EQ(GetDlgCtrlID(box_.window), 0);
}

TEST_F(EditBoxTest, FontIsSetAndItsSizeKept) {
  box_.CreateSubclassed(parent_, GetModuleHandleA(nullptr), 0, 0, 50, 20, 0, 0);
  HFONT font = CreateFontA(12, 6, 0, 0, 500, FALSE, FALSE, FALSE, HANGUL_CHARSET, 0, 0, 0, 0, "굴림체");
  box_.SetFont(font);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(box_.window, WM_GETFONT, 0, 0)), font);
  EXPECT_EQ(box_.fontHeight, 12);
  EXPECT_EQ(box_.fontWidth, 6);
  box_.Destroy();
  DeleteObject(font);
}

// The notification area knows the icon from its add until its removal.
TEST(TrayIconTest, AddTipAndRemove) {
  HWND owner = CreateWindowA("static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  TrayIcon tray;
  tray.owner = owner;
  tray.iconId = 0;
  auto known = [&] {
    NOTIFYICONDATAA d;
    std::memset(&d, 0, sizeof d);
    d.cbSize = 88;
    d.hWnd = owner;
    d.uID = 0;
    d.uFlags = NIF_TIP;
    std::strcpy(d.szTip, "probe");
    return Shell_NotifyIconA(NIM_MODIFY, &d) != 0;
  };
  HICON icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  tray.Add(WM_USER + 100, icon, "Pindo - 받는파일 : 0 보내는파일 : 0");
  EXPECT_TRUE(known());
  // A tip longer than its room is cut, not refused.
  tray.SetTip(std::string(100, 'x').c_str());
  EXPECT_TRUE(known());
  tray.Remove();
  EXPECT_FALSE(known());
  DestroyWindow(owner);
}
