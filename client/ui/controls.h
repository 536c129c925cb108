// The handles of the main window's controls, pages and graphics: set when the main
// window is built, read by the pages, lists, tabs and commands. Null until built.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include "client/engine/edit_box.h"
#include "client/engine/types.h"

class CWebCtrl;

const u32 RESULT_SLOTS = 8;

// The main window's own controls (the tab control is `tabControl`, main_window.h;
// the search edit is `searchEdit`, edit_box.h).
extern HWND statusLine, creditText, speedIcon, creditHelpButton, searchButton, searchProgress;

// Per result slot: the search-result list, the browse file list and the folder tree.
extern HWND resultLists[RESULT_SLOTS], browseLists[RESULT_SLOTS], folderTrees[RESULT_SLOTS];
// Shared by the result tabs (the filter edits are `resultFilterEdit`, `browseFilterEdit`).
extern HWND resultFilterButton, browseFilterButton, refreshListButton, countLabel, countIcon, selectionLabel,
    selectionIcon;

// Page 0: the portal view and its buttons; the banner view on the main window.
extern CWebCtrl* portalView;
extern CWebCtrl* bannerView;
extern HWND backButton, forwardButton, stopButton, homeButton, refreshButton;
// Page 1 (the filter edit is `serverFilterEdit`).
extern HWND serverListView, categoryListView, friendListView, titleSearchButton, reloadListButton, ownServerButton, idCombo,
    browseByIdButton;
// Page 3 and page 4.
extern HWND downloadListView, removeFinishedButton, openDownloadFolderButton;
extern HWND uploadListView, clearUploadsButton;

// Icons: speed classes normal, reduced, lowest; warning and information marks; the
// adult-content mark; the count and selection icons of the result tabs.
extern HICON iconSpeedNormal, iconSpeedReduced, iconSpeedLowest, iconWarning, iconInformation, iconAdult, iconCount,
    iconSelection;
// Bitmaps and image lists (the system small icons are never destroyed).
extern HBITMAP tabBitmap, folderBitmap, categoryBitmap, friendBitmap, transferBitmap;
extern HIMAGELIST tabImages, folderImages, categoryImages, friendImages, transferImages, systemSmallIcons;
// The colour the image bitmaps are drawn on: their transparent background.
const COLORREF IMAGE_KEY_COLOUR = RGB(255, 0, 255);

// The three tracking balloons.
extern HWND helpBalloon, serverInfoBalloon, creditBalloon;
