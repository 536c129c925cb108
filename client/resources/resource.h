// Resource identifiers of the client.
#pragma once

#define IDI_MAIN 108
#define IDI_TRAY 113
#define IDM_MAIN 115
