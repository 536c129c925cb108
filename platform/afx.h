// Our stand-in for the few pieces of the class library the programs use:
// the start-up call and the exception base. Written for this project.
#pragma once
#ifdef _WIN32
#include <windows.h>
// Prepares the library's state for the program; 1 when it may go on.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
#endif
#include "platform/exception.h"
