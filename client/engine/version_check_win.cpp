// The version file over HTTP through the internet session, and the updater's start.
#include <windows.h>
#include <shellapi.h>

#include "client/engine/portal.h"
#include "client/engine/ui_calls.h"
#include "client/engine/version_check.h"
#include "client/engine/version_file.h"
#include "platform/internet_session.h"

// Fetches the version file into a stack buffer, closes the connecting notice, then passes the
// bytes to ApplyVersionFile with StartUpdaterProcess as the starter. A CException during the fetch
// becomes the result 0, which ApplyVersionFile reports to the user.
int FetchVersionFile(const char* url, char* buffer, size_t room, size_t* got) {
  *got = 0;
  // Declared outside the try block so that the deletes at the end reach them after an exception,
  // when either may still be null.
  CInternetSession* session = nullptr;
  CHttpFile* file = nullptr;
  int ok = 0;
  try {
    session = new CInternetSession("Pindo", 1, INTERNET_OPEN_TYPE_PRECONFIG);
    file = session->OpenURL(url, 1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY);
    if (file->GetStatusCode() == 200) {
      // Until the room is full or the answer ends: one read may bring only a part.
      size_t filled = 0;
      while (filled < room) {
        unsigned n = file->Read(buffer + filled, static_cast<unsigned>(room - filled));
        if (n == 0) break;
        filled += n;
      }
      *got = filled;
      ok = 1;
    }
    file->Close();
  } catch (CException* e) {
    e->Delete();
    // An exception from Close would come after ok became 1, so it has to be set back.
    ok = 0;
  }
  delete file;
  delete session;
  return ok;
}

int StartUpdaterProcess(const char* executable, const char* parameters) {
  HINSTANCE result = ShellExecuteA(nullptr, "open", executable, parameters, nullptr, SW_SHOWNORMAL);
  // ShellExecute reports success by a value above 32; lower values are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
}

void RunVersionCheckAt(const char* url) {
  // The extra byte holds the terminator when the answer fills all 1024 bytes.
  char data[VERSION_FILE_MAX + 1];
  size_t got = 0;
  int fetched = FetchVersionFile(url, data, VERSION_FILE_MAX, &got);
  data[got] = 0;
  CloseConnectingDialog();
  ApplyVersionFile(data, got, fetched, StartUpdaterProcess);
}

void RunVersionCheckStep() {
  char url[512];
  PortalUrl(url, sizeof url, "download/pindo.ini");
  RunVersionCheckAt(url);
}
