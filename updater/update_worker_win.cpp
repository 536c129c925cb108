// The worker thread: download the package into the archive file, check its
// signature, wait for the client to let go of its executable, unpack, clean up.
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/internet_session.h"
#include "platform/zip_archive.h"
#include "platform/zip_path.h"
#include "updater/progress_text.h"
#include "updater/updater_state.h"

namespace {

constexpr unsigned kReadSize = 512;
constexpr unsigned kExtractBuffer = 65535;
constexpr unsigned kSignatureRoom = 1024;
constexpr int kClientTries = 5;
constexpr DWORD kClientWait = 2000;
constexpr char kClientExecutable[] = "Pindo.exe";

void SetText(int id, const char* text) { SetDlgItemTextA(downloadDialog, id, text); }
void Repaint() { InvalidateRect(downloadDialog, nullptr, FALSE); }
void SetProgress(HWND bar, int position) { SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0); }
void EndDownloadDialog() { PostMessageA(downloadDialog, WM_END_DOWNLOAD_DIALOG, 0, 0); }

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
    file = session.OpenURL(url.c_str(), 1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY);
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

// What Download gives besides UPD_DONE and UPD_DOWNLOAD_FAILED.
constexpr unsigned kCancelled = 3;

// Downloads the package into archiveName; UPD_DONE, UPD_DOWNLOAD_FAILED or kCancelled.
unsigned Download(CInternetSession& session, HWND bar) {
  const std::uint32_t total = packageSize;
  char text[256];
  std::FILE* out = nullptr;
  CHttpFile* file = nullptr;
  unsigned result = UPD_DONE;
  try {
    DWORD start = timeGetTime();
    file = session.OpenURL(packageUrl, 1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY);
    if (file->GetStatusCode() != 200) throw new CInternetException("package not found");
    SetText(1003, packageUrl);
    FormatReceivedText(text, sizeof text, 0, total);
    SetText(1004, text);
    Repaint();
    out = std::fopen(archiveName, "wb");
    if (!out) throw new CFileException("cannot create the archive file");

    std::uint32_t received = 0;
    unsigned char buffer[kReadSize];
    for (;;) {
      unsigned count = file->Read(buffer, sizeof buffer);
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
      if (std::fwrite(buffer, 1, count, out) != count) throw new CFileException("cannot write the archive file");
      received += count;
      if (received <= 1024) continue;
      DWORD elapsed = timeGetTime() - start;
      if (elapsed >= 200) {
        std::uint32_t remaining = RemainingTime(EstimateTotalTime(total, elapsed, received), elapsed);
        FormatTimeText(text, sizeof text, elapsed, remaining);
        SetText(1005, text);
        FormatSpeedText(text, sizeof text, received, elapsed);
        SetText(1006, text);
      }
      FormatReceivedText(text, sizeof text, received, total);
      SetText(1004, text);
      SetProgress(bar, ProgressPosition(received, total));
      Repaint();
    }
  } catch (CException* e) {
    e->Delete();
    result = UPD_DOWNLOAD_FAILED;
  }
  delete file;
  if (out && std::fclose(out) != 0 && result == UPD_DONE) result = UPD_DOWNLOAD_FAILED;
  return result;
}

bool CheckPackage(CInternetSession& session) {
  unsigned char signature[kSignatureRoom];
  unsigned size = 0;
  if (!FetchSignature(session, signature, &size)) return false;
  return VerifyPackageSignature(archiveName, newVersion, signature, size, kUpdatePublicKey) == 1;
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
  }
}

int CountEntries() {
  ZipReader reader;
  reader.Open(archiveName);
  int count = reader.GetCount();
  reader.Close();
  return count;
}

void Unpack(HWND bar, int count) {
  char text[600];
  std::snprintf(text, sizeof text, "소스파일 : %s", archiveName);
  SetText(1004, text);
  ZipReader reader;
  reader.Open(archiveName);
  for (int index = 0; index < count && index < reader.GetCount(); ++index) {
    char path[512];
    // An entry whose path would leave the install folder is not written.
    if (MakeEntryPath(targetFolder, reader.GetEntry(index).name.c_str(), path, sizeof path))
      reader.ExtractToFolder(index, targetFolder, kExtractBuffer, shownPath, sizeof shownPath);
    SetProgress(bar, ProgressPosition(static_cast<unsigned>(index) + 1, static_cast<unsigned>(count)));
    FormatInstalledText(text, sizeof text, shownPath);
    SetText(1005, text);
    Repaint();
  }
  reader.Close();
}

}  // namespace

unsigned __stdcall UpdateWorkerThread(void*) {
  HWND bar = GetDlgItem(downloadDialog, 1000);
  char text[600];

  unsigned downloaded = UPD_DOWNLOAD_FAILED;
  CInternetSession* session = nullptr;
  try {
    session = new CInternetSession("PDUpdate", 1, INTERNET_OPEN_TYPE_PRECONFIG);
    downloaded = Download(*session, bar);
  } catch (CException* e) {
    e->Delete();
    downloaded = UPD_DOWNLOAD_FAILED;
  }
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
  bool verified = CheckPackage(*session);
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
  Repaint();

  WaitForClient();

  try {
    int count = CountEntries();
    if (count <= 0) {
      updateResult = UPD_UNPACK_FAILED;
      return Finish(0);
    }
    Unpack(bar, count);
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
