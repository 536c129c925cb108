// The updater's process-wide values, shared by the main thread and the worker.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#include <wininet.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

enum UpdaterResult : unsigned { UPD_UNPACK_FAILED = 0, UPD_DOWNLOAD_FAILED = 1, UPD_DONE = 2 };

// How the package and its signature are asked for: afresh from the server, and not
// copied into the internet library's cache besides the archive file.
constexpr DWORD kPackageOpenFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY | INTERNET_FLAG_NO_CACHE_WRITE;

// Sent by the worker to the download dialog, which then ends itself on its own thread.
constexpr UINT WM_END_DOWNLOAD_DIALOG = WM_APP + 1;
// Posted by the worker when it has received more of the package; the dialog then
// shows the latest count and bar (ShowReceived) on its own thread.
constexpr UINT WM_SHOW_RECEIVED = WM_APP + 2;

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

class CInternetSession;
class CHttpFile;
// A session for the package and its signature (agent "PDUpdate"): a server that
// does not answer, or stops sending, for the wait bound (30 s; see wait_bound.h)
// ends the request as failed, on our own clock. Throws as CInternetSession does.
CInternetSession* OpenPackageSession();
// The size query's answer, its body not read, and its session. The worker downloads
// the package from this answer, so the package is asked for and sent once (closing
// an answer unread makes the internet library read its whole body first). The
// worker takes both over and deletes them; null before the query and once taken.
extern CInternetSession* packageSession;
extern CHttpFile* packageAnswer;
// When the package was asked for (timeGetTime): the download's time and speed are
// counted from here.
extern DWORD packageAskedAt;

// The built-in public key (PEM) that packages must be signed with.
extern const char kUpdatePublicKey[];

unsigned __stdcall UpdateWorkerThread(void* argument);
// Ends the package's download at once (the request is closed); for the main thread
// when the user confirms the cancel.
void AbortDownload();
// For the download dialog on WM_SHOW_RECEIVED and on its timer 1: 1004 and the
// bar show the bytes received so far, while the package is downloaded.
void ShowReceived(UINT message);
// 1 once the worker begins to write into the install folder: from then on the
// process waits for the worker to its end, cancel or not.
extern std::atomic<unsigned> installStarted;
// The package check, fed with the package's bytes as they arrive, so that the
// digest is ready when the download ends.
class PackageVerifier {
 public:
  PackageVerifier();
  ~PackageVerifier();
  PackageVerifier(const PackageVerifier&) = delete;
  PackageVerifier& operator=(const PackageVerifier&) = delete;
  void Add(const void* data, std::size_t size);
  // 1 when signature is a valid RSA/SHA-256 signature, by the holder of the PEM
  // public key, over the bytes added followed by the version text and its length.
  // Once only: the digest is finished by it.
  int Verify(const char* version, const unsigned char* signature, unsigned signatureSize, const char* publicKeyPem);

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
  bool good_ = false;
};

// 1 when signature is a valid RSA/SHA-256 signature, by the holder of the PEM public
// key, over the package file's bytes followed by the version text and its length.
int VerifyPackageSignature(const char* packagePath, const char* version, const unsigned char* signature,
                           unsigned signatureSize, const char* publicKeyPem);
#endif
