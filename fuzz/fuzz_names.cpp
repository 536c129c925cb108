// The name rules that turn received names into paths: a peer's file and folder names
// through IsPlainName into a download's partial and final paths, and a package's
// entry names through MakeEntryPath. Every path they let through must stay inside
// its folder as Windows reads it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/engine/download_paths.h"
#include "client/engine/helpers.h"
#include "client/engine/peer_framing.h"
#include "client/engine/records.h"
#include "fuzz/fuzz_common.h"
#include "platform/windows_name.h"
#include "platform/zip_path.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  FuzzInput in(data, size);
  u8 choice = in.Byte();
  std::string name = in.Text(400);
  std::string sub = in.Text(400);

  // A name the rule takes is one component of its own.
  if (IsPlainName(name.c_str()) && !StaysInside(name)) AssertInside("IsPlainName", "down", "down\\" + name);
  if (IsSafeName(name.c_str(), NAME_UTF8)) AssertInside("IsSafeName(UTF-8)", "down", "down\\" + name, NAME_UTF8);
  // Two names are one file or two, whichever is asked first; a name is itself.
  if (SameFileName(name.c_str(), sub.c_str()) != SameFileName(sub.c_str(), name.c_str())) std::abort();
  if (!SameFileName(name.c_str(), name.c_str())) std::abort();

  // A download whose names passed the rule, as the download commands and the
  // settings file take them: the file name and one subfolder.
  DownloadRecord d;
  std::memset(&d, 0, sizeof d);
  std::strncpy(d.fileName, name.c_str(), sizeof d.fileName - 1);
  std::strncpy(d.subfolder, sub.c_str(), sizeof d.subfolder - 1);
  bool plain = IsPlainName(d.fileName) && (!d.subfolder[0] || IsPlainName(d.subfolder));
  const char* folder = (choice & 1) ? "C:\\down\\" : "C:\\down";
  std::string base = "C:\\down";
  char path[DOWNLOAD_PATH_ROOM];
  if (plain) {
    for (int partial = 0; partial < 2; ++partial)
      if (BuildDownloadPath(path, sizeof path, folder, d, partial)) AssertInside("BuildDownloadPath", base, path);
    char partialPath[DOWNLOAD_PATH_ROOM];
    if (BuildPartialPath(partialPath, sizeof partialPath, folder, d.subfolder, d.fileName))
      AssertInside("BuildPartialPath", base, partialPath);
    if (BuildUploadPath(path, sizeof path, base.c_str(), d.fileName)) AssertInside("BuildUploadPath", base, path);
  }

  // A package entry's stored name under the install folder.
  char room[600];
  const char* installFolder = (choice & 2) ? "inst/" : "inst";
  bool directory = false;
  const NameCoding coding = (choice & 8) ? NAME_UTF8 : NAME_CP949;
  if (MakeEntryPath(installFolder, name.c_str(), room, (choice & 4) ? 40 : sizeof room, &directory, coding))
    AssertInside("MakeEntryPath", "inst", room, coding);
  return 0;
}
