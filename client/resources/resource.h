// Resource identifiers of the client.
#pragma once

#define IDI_MAIN 108
#define IDI_TRAY 113
#define IDM_MAIN 115
#define IDD_LOGIN 117
#define IDD_SCAN 119
#define IDD_OVERWRITE 120
#define IDD_ABOUT 124
#define IDD_CONNECTING 142

// Image strips of the lists and the tab control.
#define IDB_TAB_IMAGES 127
#define IDB_TRANSFER_IMAGES 129
#define IDB_FOLDER_IMAGES 168
#define IDB_CATEGORY_IMAGES 175
#define IDB_FRIEND_IMAGES 180

// Marks of the settings page, the speed classes and the result-tab labels.
#define IDI_WARNING_MARK 153
#define IDI_INFORMATION_MARK 154
#define IDI_SPEED_LOWEST 161
#define IDI_SPEED_NORMAL 162
#define IDI_SPEED_REDUCED 163
#define IDI_ADULT 182
#define IDI_COUNT 191
#define IDI_SELECTION 192

// Context menus of the lists and folder trees.
#define IDM_RESULT_LIST 122
#define IDM_DOWNLOAD_LIST 123
#define IDM_UPLOAD_LIST 136
#define IDM_SERVER_LIST 165
#define IDM_BROWSE_FILES 166
#define IDM_FRIEND_LIST 181
#define IDM_FOLDER_TREE 184
#define IDM_BROWSE_FOLDERS 190
