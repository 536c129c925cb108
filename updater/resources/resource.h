// Resource identifiers of the updater.
#pragma once
#define IDD_DOWNLOAD 101
#define IDD_PREPARING 102
#define IDB_BANNER 104
#define IDD_ERROR 105
#define IDD_CONFIRM_CANCEL 107
