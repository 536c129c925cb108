// The client's dialogs, driven from a second thread as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>

#include "client/engine/app_state.h"
#include "client/engine/engine_globals.h"
#include "client/engine/settings.h"
#include "client/engine/ui_calls.h"
#include "client/ui/dialogs.h"
#include "client/ui/main_window.h"
#include "client/ui/ui_handlers.h"
#include "tests/support/label_fit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_text.h"

namespace {

// Shows whether a dialog took the exit path: it rises with each WM_DESTROY that reaches the main
// window's procedure.
std::atomic<int> destroyCount{0};

LRESULT CALLBACK FakeMainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    ++destroyCount;
    // No PostQuitMessage here: a WM_QUIT left in the queue would end the modal loop of the next
    // dialog.
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// The main window is made once and shared by all tests of the suite. SetUp gives each test its own
// folder, a zero destroyCount, an empty login and both login choices off.
class DialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    moduleInstance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FakeMainProc;
    wc.hInstance = moduleInstance;
    wc.lpszClassName = "FakeMain";
    RegisterClassA(&wc);
    mainWindow = CreateWindowA("FakeMain", "main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               moduleInstance, nullptr);
  }
  void SetUp() override {
    // Saving the login choices writes the settings and key files: keep both here.
    CopyText(engineGlobals.systemFolder, dir_.path().c_str());
    InstallKeyFileOps();
    destroyCount = 0;
    loginTarget.loginId[0] = loginTarget.loginPassword[0] = 0;
    SetLoginChoices(0, 0);
  }

  // Runs `open` on this thread while `act` drives the dialog titled `title` from another.
  template <typename Open>
  void Drive(const char* title, Open open, std::function<void(HWND)> act) {
    // The modal loop in `open` holds the calling thread, so the dialog has to be driven from
    // another one. `act` must end the dialog, or `open` never returns.
    std::thread driver([&] {
      HWND dialog = nullptr;
      // A dialog is found as soon as it exists; it is ready once its initialisation
      // has run and it is shown.
      for (int i = 0; i < 400 && !(dialog && IsWindowVisible(dialog)); ++i) {
        // Looked up again each round, at most 400 times 25 ms, so about 10 seconds. #32770 is the
        // system's dialog class.
        dialog = FindOwnWindow("#32770", title);
        Sleep(25);
      }
      Sleep(50);
      // A failure here leaves only the lambda: `act` is skipped and the test goes on after the
      // join.
      ASSERT_NE(dialog, nullptr) << "dialog did not open";
      act(dialog);
    });
    open();
    // After the join the test may read what `act` stored without a race.
    driver.join();
  }

  TempDir dir_;

  static std::string Text(HWND dialog, int id) {
    char buf[256];
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    return buf;
  }
};

// Posted, so the driver goes on before the dialog has handled it. A test that looks at the effect
// has to wait first. The zero high word of wParam reads as a button click.
void Command(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, id, 0); }

}  // namespace

TEST_F(DialogTest, LoginPrefillsSavedCredentialsOnly) {
  CopyText(loginTarget.loginId, "saved");
  CopyText(loginTarget.loginPassword, "secret");
  SetLoginChoices(1, 1);
  std::string id, pw;
  UINT saveBox = 0, autoBox = 0;
  Drive("로그인", RunLoginDialog, [&](HWND d) {
    id = Text(d, 1003), pw = Text(d, 1004);
    saveBox = IsDlgButtonChecked(d, 1014), autoBox = IsDlgButtonChecked(d, 1015);
    Command(d, 1007);
  });
  EXPECT_EQ(id, "saved");
  EXPECT_EQ(pw, "secret");
  EXPECT_EQ(saveBox, BST_CHECKED);
  EXPECT_EQ(autoBox, BST_CHECKED);
  EXPECT_EQ(destroyCount, 0);

  // Only the choices change between the two rounds. The empty fields below therefore come from the
  // choice being off, not from a login that was cleared.
  SetLoginChoices(0, 0);
  Drive("로그인", RunLoginDialog, [&](HWND d) {
    id = Text(d, 1003), pw = Text(d, 1004);
    saveBox = IsDlgButtonChecked(d, 1014);
    Command(d, 1008);
  });
  EXPECT_EQ(id, "");
  EXPECT_EQ(pw, "");
  EXPECT_EQ(saveBox, BST_UNCHECKED);
}

TEST_F(DialogTest, LoginCutsLongFieldsAndKeepsChoices) {
  Drive("로그인", RunLoginDialog, [&](HWND d) {
    SetDlgItemTextA(d, 1003, "abcdefghijklmnopqrst");
    SetDlgItemTextA(d, 1004, "passwordpassword");
    CheckDlgButton(d, 1014, BST_CHECKED);
    Command(d, 1007);
  });
  // Both fields are cut to 13 characters: 20 typed for the id, 16 for the password.
  EXPECT_STREQ(loginTarget.loginId, "abcdefghijklm");
  EXPECT_STREQ(loginTarget.loginPassword, "passwordpassw");
  EXPECT_EQ(IsSaveCredentialsOn(), 1);
  EXPECT_EQ(IsAutoLoginOn(), 0);
  EXPECT_EQ(destroyCount, 0);
}

TEST_F(DialogTest, LoginStaysOpenWithoutPassword) {
  bool stillOpen = false;
  Drive("로그인", RunLoginDialog, [&](HWND d) {
    SetDlgItemTextA(d, 1003, "someone");
    Command(d, 1007);
    // Gives the posted command time to be handled; checking at once would find the dialog open in
    // any case.
    Sleep(300);
    stillOpen = IsWindow(d) && IsWindowVisible(d);
    // Ends the dialog so that Drive can return. This cancel is the one exit counted below.
    Command(d, IDCANCEL);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(destroyCount, 1);
}

// Enter submits only from the id or password field.
TEST_F(DialogTest, LoginEnterSubmitsFromTheFieldsOnly) {
  struct Case {
    int focus;
    bool submits;
  };
  const Case cases[] = {{1003, true}, {1004, true}, {1014, false}, {1015, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    // SetUp runs once per test, not once per case, so the state the checks read is cleared here.
    destroyCount = 0;
    loginTarget.loginId[0] = 0;
    bool stillOpen = false;
    Drive("로그인", RunLoginDialog, [&](HWND d) {
      SetDlgItemTextA(d, 1003, "someone");
      SetDlgItemTextA(d, 1004, "secret");
      // Sent, not posted: each returns once the dialog has handled it, and a dialog
      // that ended is hidden at once.
      SendMessageA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, c.focus)), TRUE);
      // IDOK is what the dialog manager sends for Enter, so the handler has to tell the cases
      // apart by the focus.
      SendMessageA(d, WM_COMMAND, IDOK, 0);
      stillOpen = IsWindow(d) && IsWindowVisible(d);
      if (stillOpen) Command(d, IDCANCEL);
    });
    EXPECT_EQ(stillOpen, !c.submits);
    EXPECT_EQ(std::string(loginTarget.loginId), c.submits ? "someone" : "");
    EXPECT_EQ(destroyCount, c.submits ? 0 : 1);
  }
}

TEST_F(DialogTest, EveryQuitTakesTheExitPath) {
  for (int how = 0; how < 3; ++how) {
    destroyCount = 0;
    Drive("로그인", RunLoginDialog, [&](HWND d) {
      if (how == 0) Command(d, IDCANCEL);  // Esc
      if (how == 1) PostMessageA(d, WM_CLOSE, 0, 0);  // the close box
      if (how == 2) Command(d, 1008);  // "끝내기"
    });
    EXPECT_EQ(destroyCount, 1) << how;
  }
  EXPECT_EQ(IsSaveCredentialsOn(), 0);
}

TEST_F(DialogTest, OverwriteAnswers) {
  CopyText(overwriteQuestion, "'movie.avi'이름의 받던 파일이 존재 합니다.");
  std::string shown;
  // Starts at a value that is none of the expected answers 0, 1 and 2.
  int answer = -1;
  Drive("파일 덮어쓰기", [&] { answer = RunOverwriteDialog(); }, [&](HWND d) {
    shown = Text(d, 1013);
    Command(d, IDOK);
  });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(shown, overwriteQuestion);
  Drive("파일 덮어쓰기", [&] { answer = RunOverwriteDialog(); }, [&](HWND d) {
    // Moves the choice from the first radio button to the second, which turns the answer from 1
    // into 2.
    CheckRadioButton(d, 1011, 1012, 1012);
    Command(d, IDOK);
  });
  EXPECT_EQ(answer, 2);
  Drive("파일 덮어쓰기", [&] { answer = RunOverwriteDialog(); }, [&](HWND d) { Command(d, IDCANCEL); });
  EXPECT_EQ(answer, 0);
}

TEST_F(DialogTest, ScanDialogFollowsTheScanThread) {
  BeginScanProgress();
  std::string folder, count;
  std::thread scan([&] {
    HWND d = nullptr;
    for (int i = 0; i < 400 && !(d && IsWindowVisible(d)); ++i) {
      d = FindOwnWindow("#32770", "공유 파일을 읽는중...");
      Sleep(25);
    }
    PostScanFolder("C:\\share\\sub", 7);
    Sleep(300);
    folder = Text(d, 1008), count = Text(d, 1010);
    // Ends the dialog, which lets RunScanDialog return on the test's thread. The texts are read
    // before this, while the controls still exist.
    PostScanEnd(9);
  });
  RunScanDialog();
  scan.join();
  EXPECT_EQ(folder, "C:\\share\\sub");
  EXPECT_EQ(count, "파일수 : 7");
}

// A folder handed over before the dialog opens is shown when it opens; of a burst,
// the dialog comes to show the last folder and its count.
TEST_F(DialogTest, ScanDialogShowsTheLatestFolder) {
  BeginScanProgress();
  PostScanFolder("C:\\share", 0);
  std::string first, last, lastCount;
  std::thread scan([&] {
    HWND d = nullptr;
    for (int i = 0; i < 400 && !(d && IsWindowVisible(d)); ++i) {
      d = FindOwnWindow("#32770", "공유 파일을 읽는중...");
      Sleep(25);
    }
    first = Text(d, 1008);
    char folder[64];
    for (int i = 1; i <= 500; ++i) {
      std::snprintf(folder, sizeof folder, "C:\\share\\d%03d", i);
      // The count is three times the folder's number, so d500 must come with 1500. A count left
      // over from another folder would show.
      PostScanFolder(folder, i * 3);
    }
    // Some folders of the burst may never be shown, so this polls for the last one, still in
    // `folder`, for up to about 10 seconds.
    for (int i = 0; i < 400 && Text(d, 1008) != folder; ++i) Sleep(25);
    last = Text(d, 1008), lastCount = Text(d, 1010);
    PostScanEnd(1501);
  });
  RunScanDialog();
  scan.join();
  EXPECT_EQ(first, "C:\\share");
  EXPECT_EQ(last, "C:\\share\\d500");
  EXPECT_EQ(lastCount, "파일수 : 1500");
}

TEST_F(DialogTest, ScanThatEndedBeforeTheDialogStillEndsIt) {
  BeginScanProgress();
  // The end comes before any window exists, so it has to be remembered for the dialog. Otherwise
  // RunScanDialog would block the test for good.
  PostScanEnd(3);
  RunScanDialog();  // returns by itself
  SUCCEED();
}

TEST_F(DialogTest, ConnectingNoticeIsShownTopmost) {
  ShowConnectingDialog();
  ASSERT_NE(connectingDialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(connectingDialog));
  EXPECT_TRUE(GetWindowLongA(connectingDialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // This dialog is modeless, since ShowConnectingDialog returned with it on screen. EndDialog
  // hides such a window without destroying it, so the handle can still be asked below.
  EndDialog(connectingDialog, 0);
  EXPECT_FALSE(IsWindowVisible(connectingDialog));
}

// Every text of the five dialogs fits its control in the dialog's own font, as the
// control draws it.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(DialogTest, DialogLabelsFitTheirControls) {
  for (int id : {117, 119, 120, 124, 142}) {
    SCOPED_TRACE(testing::Message() << "dialog " << id);
    // Created with a plain procedure, so the texts measured are those of the dialog resource, with
    // none of the client's own initialisation.
    HWND dialog = CreateDialogParamA(moduleInstance, MAKEINTRESOURCEA(id), mainWindow, PlainDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Only visible controls are measured, so the dialog must be shown first.
    ShowWindow(dialog, SW_SHOWNOACTIVATE);
    // ADD_FAILURE does not stop the test, so one run lists the misfits of all five dialogs.
    for (const std::string& problem : FindLabelsThatDoNotFit(dialog)) ADD_FAILURE() << problem;
    DestroyWindow(dialog);
  }
}
