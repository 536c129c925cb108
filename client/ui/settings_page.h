// The controls of page 2, the settings: children of the tab control, all hidden
// until the page is shown. The five edit boxes are `downloadFolderEdit`,
// `shareFolder1Edit` to `shareFolder3Edit` and `serverTitleEdit` (edit_box.h).
#pragma once
#include <windows.h>

#include "client/engine/types.h"

// The lawful-sharing warning.
extern HWND warningFrame, warningText, warningMarks[4];
// Download and share folders, with the adult-content mark.
extern HWND folderFrame, downloadFolderNote, downloadFolderNoteMark, downloadFolderLabel, downloadFolderButton;
extern HWND shareFolderNote, shareFolderNoteMark, shareFolderLabel, shareFolderButtons[3];
extern HWND shareFolder2Check, shareFolder3Check, adultMark, adultCheck;
// The share index.
extern HWND shareIndexFrame, shareIndexNote, shareIndexNoteMark, rebuildIndexButton;
// The personal server.
extern HWND serverFrame, serverNote, serverNoteMark, categoryLabel, categoryCombo, titleLabel, serverModeNote,
    serverModeNoteMark, startServerButton, stopServerButton, autoStartCheck, uploadLimitCombo, uploadLimitLabel;

// Every window of the page in the order made, the edit boxes' controls included,
// for showing and hiding the page as a whole.
const u32 SETTINGS_PAGE_WINDOWS = 43;
extern HWND settingsPageWindows[SETTINGS_PAGE_WINDOWS];

// Makes the page's controls on the tab control with the values of the settings.
void BuildSettingsPage();
