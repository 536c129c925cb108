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
