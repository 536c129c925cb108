// The handles of the main window's controls and graphics.
#include "client/ui/controls.h"

// Gives one shared storage location to the handles that the header declares extern, so each part
// of the interface that includes it reads the same controls, icons, bitmaps and image lists. They
// have no initialisers, so the language sets them to null before any code runs. The per-slot
// arrays take indexes 0 to RESULT_SLOTS - 1.
HWND statusLine, creditText, speedIcon, creditHelpButton, searchButton, searchProgress;
HWND resultLists[RESULT_SLOTS], browseLists[RESULT_SLOTS], folderTrees[RESULT_SLOTS];
HWND resultFilterButton, browseFilterButton, refreshListButton, countLabel, countIcon, selectionLabel, selectionIcon;
CWebCtrl* portalView;
CWebCtrl* bannerView;
HWND backButton, forwardButton, stopButton, homeButton, refreshButton;
HWND serverListView, categoryListView, friendListView, titleSearchButton, reloadListButton, ownServerButton, idCombo,
    browseByIdButton;
HWND downloadListView, removeFinishedButton, openDownloadFolderButton;
HWND uploadListView, clearUploadsButton;
HICON iconSpeedNormal, iconSpeedReduced, iconSpeedLowest, iconWarning, iconInformation, iconAdult, iconCount,
    iconSelection;
HBITMAP tabBitmap, folderBitmap, categoryBitmap, friendBitmap, transferBitmap;
HIMAGELIST tabImages, folderImages, categoryImages, friendImages, transferImages, systemSmallIcons;
HWND helpBalloon, serverInfoBalloon, creditBalloon;
