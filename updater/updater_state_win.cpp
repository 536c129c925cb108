// The updater's globals.
#include "updater/updater_state.h"

// Defines the state both threads share; handles and pointers start null, so WinMain reads a null
// workerThread as a failed start.
HINSTANCE moduleInstance;
char packageUrl[256];
char newVersion[256];
char archiveName[256];
char targetFolder[512];
std::uint32_t packageSize;
std::atomic<unsigned> continueUpdate{1};
std::atomic<unsigned> updateResult{UPD_DONE};
// Atomic, since WaitForWorker polls it while the worker runs.
std::atomic<unsigned> installStarted{0};
HWND preparingDialog;
HWND downloadDialog;
HANDLE workerThread;
char shownPath[512];
CInternetSession* packageSession;
CHttpFile* packageAnswer;
DWORD packageAskedAt;
