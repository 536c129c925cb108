// The settings page's commands and the folder pickers behind them.
#pragma once
#include <windows.h>

#include "client/engine/settings.h"

// The folder beneath the download folder that ChooseDownloadSubfolder left: empty
// when the user chose the download folder itself.
extern char chosenFolder[FOLDER_ROOM];
// The folder the picker shows selected when it opens.
extern char folderDialogStartPath[FOLDER_ROOM];

// Asks for a folder beneath the download folder: 1 with `chosenFolder` set, 0 when
// the user cancelled.
int ChooseDownloadSubfolder();
// The picker's start: centred on the screen, `folderDialogStartPath` selected.
int CALLBACK FolderDialogCallback(HWND picker, UINT message, LPARAM parameter, LPARAM data);
