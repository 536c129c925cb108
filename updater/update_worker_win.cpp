// The worker thread: download the package into the archive file, check its
// signature, wait for the client to let go of its executable, unpack, clean up.
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/internet_session.h"
#include "platform/output_file.h"
#include "platform/zip_archive.h"
#include "updater/progress_text.h"
#include "updater/unpack_plan.h"
#include "updater/updater_state.h"
#include "updater/wait_bound.h"

namespace {

// Bytes asked for per read of the package. Every read is a call into the internet
// library with a fixed cost (about 0.1 ms under Wine), so reads of 512 bytes would
// hold the download near 5 MB/s, below the line's speed.
constexpr unsigned kReadSize = 65536;
constexpr unsigned kExtractBuffer = 65535;
constexpr unsigned kSignatureRoom = 1024;
constexpr int kClientTries = 5;
constexpr DWORD kClientWait = 2000;
constexpr char kClientExecutable[] = "Pindo.exe";
constexpr DWORD kRepaintEvery = 50;          // ms between two refreshes of the time, speed and dialog
constexpr DWORD kConnectTimeout = 30000;     // ms
constexpr DWORD kReceiveTimeout = 60000;     // ms without a byte from the server

// What the worker last wrote into the dialog. Every change is a message to the main
// thread, so a text or the bar is sent only when it differs from what is shown, and
// the whole dialog is repainted at most every kRepaintEvery ms.
class DialogWriter {
 public:
  void Text(int id, const char* text) {
    std::string* shown = Shown(id);
    if (shown && known_[id - kFirst] && *shown == text) return;
    SetDlgItemTextA(downloadDialog, id, text);
    if (shown) {
      *shown = text;
      known_[id - kFirst] = true;
    }
    changed_ = true;
  }
  void Progress(HWND bar, int position) {
    if (position == position_) return;
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    position_ = position;
    changed_ = true;
  }
  // force: repaint now, even when nothing changed or the last repaint was just now.
  void Repaint(bool force = false) {
    DWORD now = timeGetTime();
    if (!force && (!changed_ || (painted_ && now - lastPaint_ < kRepaintEvery))) return;
    InvalidateRect(downloadDialog, nullptr, FALSE);
    painted_ = true;
    lastPaint_ = now;
    changed_ = false;
  }

 private:
  static constexpr int kFirst = 1002, kLast = 1006;
  std::string* Shown(int id) { return id >= kFirst && id <= kLast ? &texts_[id - kFirst] : nullptr; }
  std::string texts_[kLast - kFirst + 1];
  bool known_[kLast - kFirst + 1] = {};
  int position_ = -1;
  bool changed_ = false;
  bool painted_ = false;
  DWORD lastPaint_ = 0;
};

DialogWriter dialogWriter;

void SetText(int id, const char* text) { dialogWriter.Text(id, text); }
void Repaint(bool force = false) { dialogWriter.Repaint(force); }
void SetProgress(HWND bar, int position) { dialogWriter.Progress(bar, position); }
void EndDownloadDialog() { PostMessageA(downloadDialog, WM_END_DOWNLOAD_DIALOG, 0, 0); }

// The bytes received, for the dialog to show after every read. A message to the
// dialog's thread that waited for its answer would cost each read more than the
// read itself, so the count is left here and the dialog asked to show it; it shows
// the latest count when it comes to it, then again kShowEvery ms later when more
// arrived meanwhile, so the last count before a pause is always shown.
constexpr UINT kShowEvery = 20;  // ms
constexpr UINT_PTR kShowTimer = 1;
std::atomic<std::uint32_t> receivedSoFar{0};
std::atomic<bool> receivedAsked{false};
std::atomic<bool> downloading{false};

void AskToShowReceived(std::uint32_t received) {
  receivedSoFar.store(received);
  if (!receivedAsked.exchange(true)) PostMessageA(downloadDialog, WM_SHOW_RECEIVED, 0, 0);
}

// The package's request while it is read, for a confirmed cancel to end it.
std::mutex requestLock;
CHttpFile* openRequest = nullptr;

void PublishRequest(CHttpFile* file) {
  std::lock_guard<std::mutex> hold(requestLock);
  openRequest = file;
}

void RemoveArchive() {
  SetFileAttributesA(archiveName, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(archiveName);
}

unsigned Finish(unsigned result) {
  RemoveArchive();
  EndDownloadDialog();
  return result;
}

// The detached signature lies beside the package, at its URL with ".sig" added.
bool FetchSignature(CInternetSession& session, unsigned char* room, unsigned* size) {
  *size = 0;
  std::string url = std::string(packageUrl) + ".sig";
  CHttpFile* file = nullptr;
  try {
    file = session.OpenURL(url.c_str(), 1, kPackageOpenFlags);
    if (file->GetStatusCode() != 200) {
      delete file;
      return false;
    }
    unsigned total = 0;
    for (;;) {
      unsigned count = file->Read(room + total, kSignatureRoom - total);
      if (count == 0) break;
      total += count;
      if (total == kSignatureRoom) {  // longer than any signature we take
        delete file;
        return false;
      }
    }
    if (file->HasLength() && file->GetLength() != total) total = 0;
    delete file;
    *size = total;
    return total != 0;
  } catch (CException* e) {
    e->Delete();
    delete file;
    return false;
  }
}

// Creates the archive file for writing, replacing an older one. It may be deleted
// while open: should a cancelled download not come back, the main thread removes
// the file, and it goes when the process ends. Every write to it is checked.
bool CreateArchive(OutputFile& out) { return out.Create(archiveName, FILE_SHARE_READ | FILE_SHARE_DELETE); }

// What Download gives besides UPD_DONE and UPD_DOWNLOAD_FAILED.
constexpr unsigned kCancelled = 3;

// Downloads the package into archiveName from the size query's answer (deleted here);
// UPD_DONE, UPD_DOWNLOAD_FAILED or kCancelled. The bytes are added to verifier as
// they are written.
unsigned Download(CHttpFile* answer, HWND bar, PackageVerifier& verifier) {
  const std::uint32_t total = packageSize;
  char text[256];
  OutputFile out;
  CHttpFile* file = answer;
  unsigned result = UPD_DONE;
  std::uint32_t received = 0;
  try {
    // Counted from the request, which the size query sent.
    const DWORD start = packageAskedAt;
    if (!file) throw new CInternetException("no answer for the package");
    PublishRequest(file);
    if (continueUpdate.load() == 0) file->Abort();  // confirmed before it was published
    if (file->GetStatusCode() != 200) throw new CInternetException("package not found");
    SetText(1003, packageUrl);
    FormatReceivedText(text, sizeof text, 0, total);
    SetText(1004, text);
    Repaint(true);
    if (!CreateArchive(out)) throw new CFileException("cannot create the archive file", out.Error());

    std::vector<unsigned char> buffer(kReadSize);
    downloading.store(true);
    DWORD refreshed = start;
    bool shown = false;
    for (;;) {
      unsigned count = file->Read(buffer.data(), kReadSize);
      if (count == 0) {
        // The end of the answer counts only with every announced byte received.
        if (received != total) result = UPD_DOWNLOAD_FAILED;
        break;
      }
      if (continueUpdate.load() == 0) {
        result = kCancelled;
        break;
      }
      if (count > total - received) {  // more than the size announced
        result = UPD_DOWNLOAD_FAILED;
        break;
      }
      if (!out.Write(buffer.data(), count)) throw new CFileException("cannot write the archive file", out.Error());
      verifier.Add(buffer.data(), count);
      received += count;
      if (received <= 1024) continue;
      // The count and the bar follow every read; the time and the speed, which
      // change with the clock, at most every kRepaintEvery ms and at the last byte.
      AskToShowReceived(received);
      DWORD now = timeGetTime();
      if (!shown || now - refreshed >= kRepaintEvery || received == total) {
        shown = true;
        refreshed = now;
        DWORD elapsed = now - start;
        if (elapsed >= 200) {
          std::uint32_t remaining = RemainingTime(EstimateTotalTime(total, elapsed, received), elapsed);
          FormatTimeText(text, sizeof text, elapsed, remaining);
          SetText(1005, text);
          FormatSpeedText(text, sizeof text, received, elapsed);
          SetText(1006, text);
        }
      }
      Repaint(received == total);
    }
  } catch (CException* e) {
    e->Delete();
    result = UPD_DOWNLOAD_FAILED;
  }
  // The last count is shown here, whether or not the dialog came to it (after a
  // confirmed cancel there is no dialog any more).
  downloading.store(false);
  if (received > 1024 && continueUpdate.load() != 0) {
    FormatReceivedText(text, sizeof text, received, total);
    SetText(1004, text);
    SetProgress(bar, ProgressPosition(received, total));
    Repaint(true);
  }
  PublishRequest(nullptr);
  delete file;
  if (!out.Close() && result == UPD_DONE) result = UPD_DOWNLOAD_FAILED;
  // A read that failed because the cancel closed the request is the cancel.
  if (continueUpdate.load() == 0) result = kCancelled;
  return result;
}

// The digest of the package's bytes was made while they arrived.
bool CheckPackage(CInternetSession& session, PackageVerifier& verifier) {
  unsigned char signature[kSignatureRoom];
  unsigned size = 0;
  if (!FetchSignature(session, signature, &size)) return false;
  return verifier.Verify(newVersion, signature, size, kUpdatePublicKey) == 1;
}

// Up to five tries, 2 s apart, while the client still holds its executable.
void WaitForClient() {
  for (int attempt = 0; attempt < kClientTries; ++attempt) {
    HANDLE file = CreateFileA(kClientExecutable, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(kClientWait);
    if (continueUpdate.load() == 0) return;  // cancelled meanwhile
  }
}

// The free space of the install folder's disk for this user (unknown: no bound),
// and the size of its clusters (unknown: 4096, as most disks have).
struct DiskSpace {
  std::uint64_t freeBytes = ~0ull;
  std::uint32_t clusterBytes = 4096;
};

DiskSpace SpaceOfTarget() {
  DiskSpace space;
  ULARGE_INTEGER available, total, free;
  if (GetDiskFreeSpaceExA(targetFolder, &available, &total, &free)) space.freeBytes = available.QuadPart;
  // The cluster size is asked of the disk's root (a mounted folder is a root of its own).
  char root[MAX_PATH + 1];
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  bool known = GetVolumePathNameA(targetFolder, root, sizeof root) &&
               GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters);
  std::uint64_t cluster = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  if (known && cluster != 0 && cluster <= (1u << 24)) space.clusterBytes = static_cast<std::uint32_t>(cluster);
  return space;
}

// The count phase: the entries to write, refused names left out, and room for them
// on the disk in whole clusters, all before anything is written.
UnpackCheck CountEntries(UnpackPlan* plan) {
  ZipReader reader;
  reader.Open(archiveName);
  DiskSpace space = SpaceOfTarget();
  UnpackCheck check = PlanUnpack(reader, targetFolder, space.freeBytes, space.clusterBytes, plan);
  reader.Close();
  return check;
}

// Writes the planned entries. On a failure the folders this install made (and left
// empty) are removed again before the exception goes on.
void Unpack(HWND bar, const UnpackPlan& plan) {
  const int count = static_cast<int>(plan.write.size());
  char text[600];
  std::snprintf(text, sizeof text, "소스파일 : %s", archiveName);
  SetText(1004, text);
  ZipReader reader;
  CreatedFolders created;
  try {
    reader.Open(archiveName);
    if (reader.GetCount() != count) throw new CZipException("the archive changed since it was counted");
    for (int index = 0; index < count; ++index) {
      // An entry refused in the count phase is not written.
      if (plan.write[static_cast<std::size_t>(index)])
        reader.ExtractToFolder(index, targetFolder, kExtractBuffer, shownPath, sizeof shownPath, &created);
      SetProgress(bar, ProgressPosition(static_cast<unsigned>(index) + 1, static_cast<unsigned>(count)));
      FormatInstalledText(text, sizeof text, shownPath);
      SetText(1005, text);
      Repaint();
    }
  } catch (...) {
    reader.Close();
    created.RemoveEmpty();
    throw;
  }
  reader.Close();
}

}  // namespace

CInternetSession* OpenPackageSession() {
  CInternetSession* session = new CInternetSession("PDUpdate", 1, INTERNET_OPEN_TYPE_PRECONFIG);
  session->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeout);
  session->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, kReceiveTimeout);
  // The library's time-outs do not fire everywhere: every wait is bounded on our clock.
  char setting[32] = "";
  DWORD length = GetEnvironmentVariableA("PINDO_UPDATE_WAIT_MS", setting, sizeof setting);
  session->BoundWaits(WaitBoundFrom(length > 0 && length < sizeof setting ? setting : nullptr));
  return session;
}

namespace {

// The latest count in 1004 and the bar, while the package is downloaded.
void ShowLatestReceived() {
  static std::string shownText;
  static int shownPosition = -1;
  // Once the download is over its texts are the worker's again.
  if (!downloading.load()) return;
  const std::uint32_t received = receivedSoFar.load();
  char text[128];
  FormatReceivedText(text, sizeof text, received, packageSize);
  if (shownText != text) {
    SetDlgItemTextA(downloadDialog, 1004, text);
    shownText = text;
  }
  const int position = ProgressPosition(received, packageSize);
  if (position != shownPosition) {
    SendDlgItemMessageA(downloadDialog, 1000, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    shownPosition = position;
  }
}

}  // namespace

void ShowReceived(UINT message) {
  if (message == WM_SHOW_RECEIVED) {
    ShowLatestReceived();
    SetTimer(downloadDialog, kShowTimer, kShowEvery, nullptr);
    return;
  }
  KillTimer(downloadDialog, kShowTimer);
  receivedAsked.store(false);  // from here a new count asks again
  ShowLatestReceived();
}

void AbortDownload() {
  std::lock_guard<std::mutex> hold(requestLock);
  if (openRequest) openRequest->Abort();
}

unsigned __stdcall UpdateWorkerThread(void*) {
  HWND bar = GetDlgItem(downloadDialog, 1000);
  char text[600];

  // The size query's session and answer: the package is read from that answer, and
  // the signature asked for in that session.
  CInternetSession* session = packageSession;
  CHttpFile* answer = packageAnswer;
  packageSession = nullptr;
  packageAnswer = nullptr;
  PackageVerifier verifier;
  unsigned downloaded = session ? Download(answer, bar, verifier) : UPD_DOWNLOAD_FAILED;
  if (!session) delete answer;
  if (downloaded == kCancelled) {  // cancel confirmed: the dialog has already ended
    delete session;
    RemoveArchive();
    return 0;
  }
  if (downloaded != UPD_DONE) updateResult = downloaded;
  if (updateResult.load() != UPD_DONE) {
    delete session;
    return Finish(0);
  }

  // Nothing is unpacked or started from a package that fails its check.
  bool verified = CheckPackage(*session, verifier);
  delete session;
  if (!verified) {
    updateResult = UPD_UNPACK_FAILED;
    return Finish(0);
  }

  SetText(1002, "게임 프로그램을 업데이트 하는 중입니다.");
  SetText(1003, "압축을 푸는중");
  std::snprintf(text, sizeof text, "소스파일 : %s", archiveName);
  SetText(1004, text);
  SetText(1005, "");
  SetText(1006, "");
  SetProgress(bar, 0);
  Repaint(true);

  WaitForClient();
  if (continueUpdate.load() == 0) {  // cancelled while the client was waited for
    RemoveArchive();
    return 0;
  }

  try {
    UnpackPlan plan;
    if (CountEntries(&plan) != UNPACK_READY) {  // no entry, or more than the disk holds
      updateResult = UPD_UNPACK_FAILED;
      return Finish(0);
    }
    // A cancel confirmed before the first write leaves the folder as it was. Marked
    // first and looked at after, so the main thread either sees the mark and waits
    // for the install, or the worker sees the cancel and writes nothing.
    installStarted = 1;
    if (continueUpdate.load() == 0) {
      RemoveArchive();
      return 0;
    }
    Unpack(bar, plan);
  } catch (CException* e) {
    e->Delete();
    updateResult = UPD_UNPACK_FAILED;
    return Finish(0);
  }

  if (continueUpdate.load() == 0) {
    RemoveArchive();
    return 0;
  }
  return Finish(1);
}
