// Page 2, the settings: four framed groups on the tab control, made hidden with
// the values of the loaded settings.
#include <windows.h>

#include <cstdio>

#include "client/engine/edit_box.h"
#include "client/engine/server_list.h"
#include "client/engine/settings.h"
#include "client/engine/word_filter.h"
#include "client/ui/controls.h"
#include "client/ui/main_window.h"
#include "client/ui/main_window_build.h"
#include "client/ui/settings_page.h"

// Builds the settings page as children of the tab control, filled with the loaded settings.
// BuildSettingsPage calls small makers for each kind of control, and these pass every window
// through Keep, which records it in `settingsPageWindows` so that the page can be shown and hidden
// as a whole. Ids given to buttons, check boxes and comboboxes are the ones OnPageCommand acts on.
// Order matters: windows are recorded as they are made, and a share folder's switch is applied
// only after its button and edit box exist.
HWND warningFrame, warningText, warningMarks[4];
HWND folderFrame, downloadFolderNote, downloadFolderNoteMark, downloadFolderLabel, downloadFolderButton;
HWND shareFolderNote, shareFolderNoteMark, shareFolderLabel, shareFolderButtons[3];
HWND shareFolder2Check, shareFolder3Check, adultMark, adultCheck;
HWND shareIndexFrame, shareIndexNote, shareIndexNoteMark, rebuildIndexButton;
HWND serverFrame, serverNote, serverNoteMark, categoryLabel, categoryCombo, titleLabel, serverModeNote,
    serverModeNoteMark, startServerButton, stopServerButton, autoStartCheck, uploadLimitCombo, uploadLimitLabel;
HWND settingsPageWindows[SETTINGS_PAGE_WINDOWS];

namespace {

// How many places of `settingsPageWindows` are filled, and so the index of the next one.
u32 made = 0;

// Records the window and hands it back, so that a maker can wrap its call. The groups make 6 + 19
// + 4 + 14 = 43 windows, exactly SETTINGS_PAGE_WINDOWS. A further control needs a larger constant:
// beyond it a window is still made but not recorded, and would not follow the page.
HWND Keep(HWND w) {
  if (made < SETTINGS_PAGE_WINDOWS) settingsPageWindows[made++] = w;
  return w;
}

HWND Static(const char* text, DWORD style, int x, int y, int width, int height) {
  return Keep(MakeControl(tabControl, "static", text, style, x, y, width, height, 0, 1, 0, 0));
}
HWND Mark(HICON icon, int x, int y) { return Keep(MakeIconStatic(tabControl, icon, x, y, 16, 16, 0)); }
HWND Frame(const char* text, int x, int y, int width, int height) {
  return Keep(MakeControl(tabControl, "button", text, BS_GROUPBOX, x, y, width, height, 0, 1, 0, 0));
}
HWND Button(u32 id, const char* text, int x, int y, int width, int height, DWORD extraStyle = 0) {
  return Keep(MakeButton(tabControl, id, text, x, y, width, height, 0, extraStyle));
}
// BS_CHECKBOX leaves the mark to the program: it is set here at the start and by ToggleCheck on a
// click.
HWND CheckBox(u32 id, const char* text, int x, int y, int width, int height, u32 checked) {
  HWND w = Keep(MakeControl(tabControl, "button", text, BS_CHECKBOX, x, y, width, height, id, 1, 0, 0));
  SendMessageA(w, BM_SETCHECK, checked ? 1 : 0, 0);
  return w;
}
// For a drop-down list the height includes the opened list, hence 200 for a control that looks one
// line high.
HWND Combo(u32 id, int x, int y, int width, int height) {
  return Keep(MakeControl(tabControl, "combobox", nullptr, CBS_DROPDOWNLIST, x, y, width, height, id, 1, 0, 0));
}
// MakeEditBox must come first, since it provides the window that is hidden, filled and recorded
// here.
void Edit(EditBox& box, int x, int y, int width, DWORD style, const char* text) {
  MakeEditBox(box, tabControl, x, y, width, 18, style);
  box.Hide();
  box.SetText(text);
  Keep(box.window);
}

// The rows of a drop-down list one line of its font high and a row of space above
// and below: rows of the font's bare height let the glyphs of one item touch the next.
void FitListRows(HWND combo) {
  // A fresh device context holds the system's default font, so the combobox's own font is selected
  // before measuring. The old one is put back before the context is released.
  HDC dc = GetDC(combo);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(combo, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(combo, dc);
  // A font 12 high with no external leading gives rows of 12 + 0 + 2 = 14.
  const int height = metrics.tmHeight + metrics.tmExternalLeading + 2;
  // Item 0 addresses the rows of the list; -1 would address the selection field.
  SendMessageA(combo, CB_SETITEMHEIGHT, 0, height);
  // Wine's combobox passes the height on to an owner-drawn list only: its list is
  // told directly.
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  if (GetComboBoxInfo(combo, &info) && info.hwndList &&
      SendMessageA(info.hwndList, LB_GETITEMHEIGHT, 0, 0) != height)
    SendMessageA(info.hwndList, LB_SETITEMHEIGHT, 0, height);
}

// A share folder switched off keeps its text but takes no input.
void ApplyShareFolderSwitch(HWND check, u32 enabled, HWND button, EditBox& edit) {
  SendMessageA(check, BM_SETCHECK, enabled ? 1 : 0, 0);
  if (enabled) return;
  EnableWindow(button, FALSE);
  EnableWindow(edit.window, FALSE);
}

const char WARNING_TEXT[] =
    "  Pindo은 건전한 정보공유의 목적으로 사용하셔야 합니다.\r\n\r\n"
    "  상용자료 및 음란자료 유포시에는 민/형사상 처벌을\r\n  받을 수 있습니다.\r\n\r\n"
    "  미성년자에게 유해한 자료라 판단하시면 필히 성인전용\r\n  체크를 해주세요\r\n\r\n"
    "  위의 사항을 위배시에는 아이디 정지등 강력한 처벌을\r\n  받을 수 있습니다.";

}  // namespace

void BuildSettingsPage() {
  // Starting again at 0 lets a second build overwrite the recorded windows instead of running past
  // the array's end.
  made = 0;
  // The text's first line is 55 half-width cells (330 pixels) long: the text is 330
  // wide, so that the line does not wrap and push every line below off its mark, and
  // starts at 16, so that the marks' statics (12 to 28) end before its first letters;
  // the frame is 4 wider than 336 to hold it.
  warningFrame = Frame("경고", 10, 50, 340, 195);
  warningText = Static(WARNING_TEXT, SS_LEFT, 16, 70, 330, 150);
  // Each mark stands beside the start of one of the four paragraphs of WARNING_TEXT, so a change
  // to its line breaks must move these tops as well.
  const int markTops[4] = {66, 90, 126, 160};
  for (int i = 0; i < 4; ++i) warningMarks[i] = Mark(iconWarning, 12, markTops[i]);

  folderFrame = Frame("폴더설정", 356, 50, 400, 195);
  downloadFolderNote = Static("  파일을 다운로드 받을 폴더를 설정합니다.", SS_LEFTNOWORDWRAP, 362, 70, 380, 12);
  downloadFolderNoteMark = Mark(iconInformation, 359, 68);
  downloadFolderLabel = Static("다운폴더:", SS_LEFTNOWORDWRAP, 362, 90, 60, 12);
  Edit(downloadFolderEdit, 422, 87, 270, ES_AUTOHSCROLL, settings.downloadFolder);
  downloadFolderButton = Button(1154, nullptr, 704, 86, 20, 20);
  shareFolderNote =
      Static("  파일을 공유할 폴더를 설정합니다.(최소1개 최대3개 설정)", SS_LEFTNOWORDWRAP, 362, 130, 380, 12);
  shareFolderNoteMark = Mark(iconInformation, 359, 128);
  shareFolderLabel = Static("공유폴더:", SS_LEFTNOWORDWRAP, 362, 150, 60, 12);
  Edit(shareFolder1Edit, 422, 147, 270, ES_AUTOHSCROLL, settings.shareFolder1);
  Edit(shareFolder2Edit, 422, 169, 270, ES_AUTOHSCROLL, settings.shareFolder2);
  Edit(shareFolder3Edit, 422, 191, 270, ES_AUTOHSCROLL, settings.shareFolder3);
  // Gives the ids 1155 to 1157 and the tops 146, 168 and 190, each one pixel above the edit box it
  // belongs to.
  for (int i = 0; i < 3; ++i) shareFolderButtons[i] = Button(1155 + i, nullptr, 704, 146 + 22 * i, 20, 20);
  // The mark given here is only a placeholder; ApplyShareFolderSwitch sets the real one from the
  // settings.
  shareFolder2Check = CheckBox(1163, nullptr, 401, 169, 18, 18, 0);
  ApplyShareFolderSwitch(shareFolder2Check, settings.shareFolder2Enabled, shareFolderButtons[1], shareFolder2Edit);
  shareFolder3Check = CheckBox(1164, nullptr, 401, 191, 18, 18, 0);
  ApplyShareFolderSwitch(shareFolder3Check, settings.shareFolder3Enabled, shareFolderButtons[2], shareFolder3Edit);
  adultMark = Mark(iconAdult, 400, 218);
  adultCheck = CheckBox(1165, "성인전용(19세이상 정보일 경우 필히 체크 하세요)", 422, 216, 300, 22,
                        settings.adultContent);

  shareIndexFrame = Frame("파일DB", 10, 260, 336, 190);
  shareIndexNote = Static("  공유할 파일DB를 업데이트 합니다.\r\n  공유폴더 변경시 새로운 파일DB로 업데이트 하십시오",
                          SS_LEFT, 16, 290, 320, 24);
  shareIndexNoteMark = Mark(iconInformation, 13, 288);
  // Made disabled like the stop button below, as both are for a running server; SetServerButtons
  // enables them.
  rebuildIndexButton = Button(1166, "파일DB업데이트", 112, 345, 116, 22, WS_DISABLED);

  serverFrame = Frame("서버설정", 356, 260, 400, 190);
  serverNote = Static("  서버의 제목과 종류를 설정합니다.", SS_LEFT, 362, 280, 390, 12);
  serverNoteMark = Mark(iconInformation, 359, 278);
  categoryLabel = Static("종류:", SS_LEFT, 362, 304, 30, 12);
  categoryCombo = Combo(1171, 396, 300, 80, 200);
  // Names are added in the order of the table, so a row's index is the category number that the
  // settings store.
  for (u32 i = 0; i < SERVER_CATEGORY_COUNT; ++i)
    SendMessageA(categoryCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SERVER_CATEGORY_NAMES[i]));
  SendMessageA(categoryCombo, CB_SETCURSEL, settings.serverCategory, 0);
  FitListRows(categoryCombo);
  titleLabel = Static("제목:", SS_LEFT, 362, 328, 30, 12);
  // The stored title is masked in place before it is shown, so the edit box and the settings hold
  // the same masked text.
  MaskForbiddenWords(settings.serverTitle);
  MaskBlockedWords(settings.serverTitle);
  Edit(serverTitleEdit, 396, 324, 300, 0, settings.serverTitle);
  serverModeNote = Static(
      "  서버모드를 시작하거나 중지 합니다.\r\n"
      "  방화벽,NAT(Network Address Translation),인터넷 공유기를 사용한\r\n"
      "  가상IP를 사용하는 경우는 서버역할을 할 수 없습니다.",
      SS_LEFT, 362, 354, 390, 36);
  serverModeNoteMark = Mark(iconInformation, 359, 352);
  startServerButton = Button(1158, "서버시작", 370, 399, 100, 22);
  stopServerButton = Button(1159, "서버중지", 480, 399, 100, 22, WS_DISABLED);
  autoStartCheck = CheckBox(1160, "프로그램시작시 자동시작", 594, 399, 160, 22, settings.autoStartServer);
  uploadLimitCombo = Combo(1161, 678, 424, 50, 200);
  for (int n = 1; n <= 10; ++n) {
    char item[16];
    std::snprintf(item, sizeof item, "%d명", n);
    SendMessageA(uploadLimitCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  // Rows begin at a limit of 1, so a limit of 1 selects row 0 and a limit of 10 the last row, 9.
  // OnUploadLimitChosen adds the 1 back.
  SendMessageA(uploadLimitCombo, CB_SETCURSEL, settings.uploadLimit - 1, 0);
  FitListRows(uploadLimitCombo);
  uploadLimitLabel = Static("다운로드제한:", SS_LEFTNOWORDWRAP, 594, 428, 80, 12);
}
