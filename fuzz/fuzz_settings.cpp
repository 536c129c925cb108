// The settings file "Pindo.dat": its head and the user lists behind it (download
// records, id history, friends), in each of its stored sizes, read as at start-up.
// The input: a byte choosing the file's size, the head's bytes, then bytes laid over
// the first download records, and over the id history and friends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/download_paths.h"
#include "client/engine/records.h"
#include "client/engine/server_list.h"
#include "client/engine/settings.h"
#include "fuzz/fuzz_common.h"

namespace {
std::string folder;

void MustEnd(const char* text, size_t room) {
  if (!std::memchr(text, 0, room)) __builtin_trap();
}

void Lay(std::vector<u8>& file, size_t at, const std::vector<u8>& bytes) {
  for (size_t i = 0; i < bytes.size() && at + i < file.size(); ++i) file[at + i] = bytes[i];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (folder.empty()) {
    folder = EnterOwnFolder("settings");
    StartEngine();
  }
  FuzzInput in(data, size);
  static const u32 kSizes[] = {SETTINGS_FILE_SIZE, SETTINGS_HEAD_SIZE, SETTINGS_FILE_SIZE_OLD, 0, 5000};
  u8 choice = in.Byte();
  std::vector<u8> file(kSizes[choice % 5], 0);
  Lay(file, 0, in.Bytes(SETTINGS_HEAD_SIZE));
  std::vector<u8> lists = in.Rest();
  size_t half = lists.size() / 2;
  Lay(file, LISTS_DOWNLOADS_OFFSET, std::vector<u8>(lists.begin(), lists.begin() + half));
  size_t historyAt = file.size() == SETTINGS_FILE_SIZE_OLD ? OLD_ID_HISTORY_OFFSET : LISTS_ID_HISTORY_OFFSET;
  Lay(file, historyAt, std::vector<u8>(lists.begin() + half, lists.end()));
  if (choice % 5 != 3) {
    std::FILE* f = std::fopen("Pindo.dat", "wb");
    if (!f) std::abort();
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  } else {
    std::remove("Pindo.dat");
  }

  std::memset(records.downloads, 0xEE, MAX_DOWNLOADS * sizeof(DownloadRecord));
  std::memset(idHistory, 0xEE, ID_HISTORY_SIZE * USER_ID_SIZE);
  std::memset(friendList, 0xEE, MAX_FRIENDS * USER_ID_SIZE);
  loginTarget = LoginTarget{};
  SetDefaultSettings();
  LoadSettings();
  LoadUserLists();

  MustEnd(settings.downloadFolder, sizeof settings.downloadFolder);
  MustEnd(settings.shareFolder1, sizeof settings.shareFolder1);
  MustEnd(settings.shareFolder2, sizeof settings.shareFolder2);
  MustEnd(settings.shareFolder3, sizeof settings.shareFolder3);
  MustEnd(settings.serverTitle, sizeof settings.serverTitle);
  MustEnd(loginTarget.loginId, sizeof loginTarget.loginId);
  MustEnd(loginTarget.loginPassword, sizeof loginTarget.loginPassword);
  if (settings.uploadLimit == 0 || settings.uploadLimit > UPLOAD_LIMIT_MAX) __builtin_trap();
  for (u32 i = 0; i < ID_HISTORY_SIZE; ++i) MustEnd(idHistory[i], USER_ID_SIZE);
  for (u32 i = 0; i < MAX_FRIENDS; ++i) MustEnd(friendList[i], USER_ID_SIZE);
  // Every download kept from the file writes inside the download folder.
  u32 inUse = 0;
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) {
    const DownloadRecord& d = records.downloads[i];
    if (d.state == DS_FREE) continue;
    ++inUse;
    MustEnd(d.fileName, sizeof d.fileName);
    MustEnd(d.subfolder, sizeof d.subfolder);
    MustEnd(d.uploaderId, sizeof d.uploaderId);
    char path[DOWNLOAD_PATH_ROOM];
    for (int partial = 0; partial < 2; ++partial)
      if (BuildDownloadPath(path, sizeof path, "C:\\down", d, partial)) AssertInside("stored download", "C:\\down", path);
  }
  if (inUse != records.downloadCount) __builtin_trap();
  return 0;
}
