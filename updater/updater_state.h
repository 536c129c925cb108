// The updater's process-wide values, shared by the main thread and the worker.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdint>

enum UpdaterResult : unsigned { UPD_UNPACK_FAILED = 0, UPD_DOWNLOAD_FAILED = 1, UPD_DONE = 2 };

// Sent by the worker to the download dialog, which then ends itself on its own thread.
constexpr UINT WM_END_DOWNLOAD_DIALOG = WM_APP + 1;

extern HINSTANCE moduleInstance;
extern char packageUrl[256];
extern char newVersion[256];
extern char archiveName[256];
extern char targetFolder[512];
extern std::uint32_t packageSize;
extern std::atomic<unsigned> continueUpdate;
extern std::atomic<unsigned> updateResult;
extern HWND preparingDialog;
extern HWND downloadDialog;
extern HANDLE workerThread;
extern char shownPath[512];

// The built-in public key (PEM) that packages must be signed with.
extern const char kUpdatePublicKey[];

unsigned __stdcall UpdateWorkerThread(void* argument);
// 1 when signature is a valid RSA/SHA-256 signature, by the holder of the PEM public
// key, over the package file's bytes followed by the version text and its length.
int VerifyPackageSignature(const char* packagePath, const char* version, const unsigned char* signature,
                           unsigned signatureSize, const char* publicKeyPem);
#endif
