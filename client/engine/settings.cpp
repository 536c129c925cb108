// The settings file "Pindo.dat": its head of settings, the user lists behind it,
// the migration of the older file, and the remembered credentials of the key file.
#include "client/engine/settings.h"

#include <cstdio>
#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/clock.h"
#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/stored_file.h"
#include "client/engine/ui_calls.h"
#include "platform/windows_name.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the stored records are written in memory order, which must be little-endian"
#endif

SettingsValues settings;
KeyFileOps keyFileOps;
ListsWriteHook listsWriteHook = nullptr;

static const char SETTINGS_FILE[] = "Pindo.dat";
static const char DEFAULT_SERVER_TITLE[] = "제 서버입니다.";

// Leaves the position at the end of the file, so a caller has to seek before it reads or writes.
// The -1 of a failure matches no stored size.
static long FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

// A file holding just the head is valid too: SaveSettings creates one when there was no file, and
// the lists are added later.
static bool IsStoredSize(long size) { return size == SETTINGS_HEAD_SIZE || size == SETTINGS_FILE_SIZE; }

void SetDefaultSettings() {
  SettingsValues& s = settings;
  std::memset(&s, 0, sizeof s);
  s.formatVersion = 1;
  s.uploadLimit = UPLOAD_LIMIT_MAX;
  CopyText(s.serverTitle, DEFAULT_SERVER_TITLE);
}

int IsAutoLoginOn() { return settings.autoLogin == 1; }
int IsSaveCredentialsOn() { return settings.saveCredentials == 1; }
void SetLoginChoices(int saveCredentials, int autoLogin) {
  settings.saveCredentials = saveCredentials ? 1 : 0;
  settings.autoLogin = autoLogin ? 1 : 0;
}

u32 CipherTextLength(const char* field) {
  // Scans back from the 13th byte, so a zero inside the cipher text still counts: bytes 5A 00 7C
  // followed by zeros give 3, where strlen would give 1.
  u32 n = USER_ID_SIZE - 1;
  while (n > 0 && field[n - 1] == 0) --n;
  return n;
}

static int CryptCredentials(char* id, u32 idLength, char* password, u32 passwordLength, int encrypt) {
  if (!keyFileOps.crypt) return 0;
  return keyFileOps.crypt(id, idLength, password, passwordLength, encrypt);
}

// Texts read from the file may lack their NUL; this has to run before they are used as strings.
static void ForceSettingsTerminators() {
  settings.downloadFolder[FOLDER_ROOM - 1] = 0;
  settings.shareFolder1[FOLDER_ROOM - 1] = 0;
  settings.shareFolder2[FOLDER_ROOM - 1] = 0;
  settings.shareFolder3[FOLDER_ROOM - 1] = 0;
  settings.serverTitle[SERVER_TITLE_MAX] = 0;
}

// Opens "Pindo.dat" for writing at its start, keeping the lists of a file of a
// stored size; a file of any other size starts anew.
static std::FILE* OpenSettingsForWriting() {
  // "r+b" keeps the contents, which the lists depend on, while "w+b" below cuts the file to
  // nothing.
  std::FILE* f = std::fopen(SETTINGS_FILE, "r+b");
  if (f && !IsStoredSize(FileSize(f))) {
    std::fclose(f);
    f = nullptr;
  } else if (f) {
    std::fseek(f, 0, SEEK_SET);
    return f;
  }
  return std::fopen(SETTINGS_FILE, "w+b");
}

static bool IsZero(const void* bytes, size_t n) {
  const u8* p = static_cast<const u8*>(bytes);
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}
// The values and the stored head carry the same fields under the same names; one
// copy serves both directions.
template <typename To, typename From>
static void CopySettingsFields(To& to, const From& from) {
  to.formatVersion = from.formatVersion;
  to.autoStartServer = from.autoStartServer;
  to.uploadLimit = from.uploadLimit;
  std::memcpy(to.downloadFolder, from.downloadFolder, FOLDER_ROOM);
  std::memcpy(to.shareFolder1, from.shareFolder1, FOLDER_ROOM);
  std::memcpy(to.shareFolder2, from.shareFolder2, FOLDER_ROOM);
  std::memcpy(to.shareFolder3, from.shareFolder3, FOLDER_ROOM);
  to.saveCredentials = from.saveCredentials;
  to.autoLogin = from.autoLogin;
  to.adultContent = from.adultContent;
  to.shareFolder2Enabled = from.shareFolder2Enabled;
  to.shareFolder3Enabled = from.shareFolder3Enabled;
  static_assert(sizeof to.serverTitle == sizeof from.serverTitle, "title rooms match");
  std::memcpy(to.serverTitle, from.serverTitle, sizeof to.serverTitle);
  to.serverCategory = from.serverCategory;
  to.tourState = from.tourState;
}


int SaveSettings() {
  std::FILE* f = OpenSettingsForWriting();
  if (!f) return -1;

  // Encryption works in place, so it gets copies and loginTarget keeps its plain text. The lengths
  // are taken beforehand because cipher bytes may contain zeros.
  char id[USER_ID_SIZE] = {}, password[USER_ID_SIZE] = {};
  CopyText(id, loginTarget.loginId);
  CopyText(password, loginTarget.loginPassword);
  u32 idLength = static_cast<u32>(std::strlen(id)), passwordLength = static_cast<u32>(std::strlen(password));
  if (!CryptCredentials(id, idLength, password, passwordLength, 1)) {
    std::memset(id, 0, sizeof id);
    std::memset(password, 0, sizeof password);
    // Without encryption nothing may be kept: the cleared setting goes into the head below and
    // sends the key file down the zeroing branch.
    settings.saveCredentials = 0;
  }

  ForceSettingsTerminators();
  const SettingsValues& s = settings;
  SettingsHead h;
  // The reserved fields have no counterpart in SettingsValues, so they are written as zeros, and
  // an id or password LoadSettings took from them is gone from the head after a save.
  std::memset(&h, 0, sizeof h);
  CopySettingsFields(h, s);
  std::fwrite(&h, 1, sizeof h, f);
  std::fclose(f);

  KeyFile key;
  std::memset(&key, 0, sizeof key);
  if (s.saveCredentials == 0) {
    // Credentials no longer kept: a key file that still holds some is zeroed.
    KeyFile old;
    if (keyFileOps.read && keyFileOps.write && keyFileOps.read(&old) && !IsZero(&old, sizeof old))
      return keyFileOps.write(&key, 0);
    return 0;
  }
  std::memcpy(key.fields[KEY_FIELD_ID], id, USER_ID_SIZE);
  std::memcpy(key.fields[KEY_FIELD_PASSWORD], password, USER_ID_SIZE);
  if (!keyFileOps.write) return -1;
  return keyFileOps.write(&key, 1);
}

void MigrateSettingsFile() {
  std::FILE* f = std::fopen(SETTINGS_FILE, "r+b");
  if (!f) return;
  if (FileSize(f) == SETTINGS_FILE_SIZE_OLD) {
    static u8 lists[SETTINGS_FILE_SIZE - LISTS_ID_HISTORY_OFFSET];
    static u8 zeros[LISTS_ID_HISTORY_OFFSET - OLD_ID_HISTORY_OFFSET];
    // The older file has 512 download records where the current one has 1024. The 7448 bytes of id
    // history and friends are read from 169124, 167936 zero bytes (512 records of 328) are written
    // over that place, and the lists follow at 337060, giving 344508 bytes. The second seek goes
    // back to the start of the gap, and C also requires one between reading and writing the same
    // stream.
    if (std::fseek(f, OLD_ID_HISTORY_OFFSET, SEEK_SET) == 0 && std::fread(lists, 1, sizeof lists, f) == sizeof lists &&
        std::fseek(f, OLD_ID_HISTORY_OFFSET, SEEK_SET) == 0) {
      std::memset(zeros, 0, sizeof zeros);
      std::fwrite(zeros, 1, sizeof zeros, f);
      std::fwrite(lists, 1, sizeof lists, f);
    }
  }
  std::fclose(f);
}

static void EmptyCredentials() {
  std::memset(loginTarget.loginId, 0, sizeof loginTarget.loginId);
  std::memset(loginTarget.loginPassword, 0, sizeof loginTarget.loginPassword);
}

static void EmptyIfEqual(char* folder, const char* other) {
  if (std::strcmp(folder, other) == 0) folder[0] = 0;
}

// The folder rules: no folder is the install folder; no share folder is the
// Windows or system folder or the drive root; no two folders are the same.
static void ApplyFolderRules() {
  SettingsValues& s = settings;
  const EngineGlobals& g = engineGlobals;
  char* all[4] = {s.downloadFolder, s.shareFolder1, s.shareFolder2, s.shareFolder3};
  for (char* f : all) EmptyIfEqual(f, g.programFolder);
  // Starts at 1 to leave out the download folder, which may therefore be the drive root.
  for (int i = 1; i < 4; ++i) {
    EmptyIfEqual(all[i], g.windowsFolder);
    EmptyIfEqual(all[i], g.systemFolder);
  }
  for (int i = 1; i < 4; ++i) EmptyIfEqual(all[i], g.driveRoot);
  // On a clash the download folder gives way to share folder 1, and share folders 2 and 3 give way
  // to the folders before them. If the download folder and shares 1 and 2 are all "D:\A", only
  // share 1 keeps it.
  if (s.downloadFolder[0]) EmptyIfEqual(s.downloadFolder, s.shareFolder1);
  if (s.shareFolder2[0] &&
      (std::strcmp(s.shareFolder2, s.downloadFolder) == 0 || std::strcmp(s.shareFolder2, s.shareFolder1) == 0))
    s.shareFolder2[0] = 0;
  if (s.shareFolder3[0] &&
      (std::strcmp(s.shareFolder3, s.downloadFolder) == 0 || std::strcmp(s.shareFolder3, s.shareFolder1) == 0 ||
       std::strcmp(s.shareFolder3, s.shareFolder2) == 0))
    s.shareFolder3[0] = 0;
}

int LoadSettings() {
  // Has to come first: the older size is not a stored size, so an unmigrated file would be
  // replaced by defaults below.
  MigrateSettingsFile();
  SettingsHead h;
  std::FILE* f = std::fopen(SETTINGS_FILE, "rb");
  bool ok = f && IsStoredSize(FileSize(f)) && std::fseek(f, 0, SEEK_SET) == 0 &&
            std::fread(&h, 1, sizeof h, f) == sizeof h;
  if (f) std::fclose(f);
  if (!ok) {
    SetDefaultSettings();
    EmptyCredentials();
    SaveSettings();
    return 0;
  }

  SettingsValues& s = settings;
  CopySettingsFields(s, h);
  EmptyCredentials();
  // The head's reserved fields serve as the source of the credentials unless the key file can be
  // read below. Either way these are still cipher bytes.
  std::memcpy(loginTarget.loginId, h.reserved1, USER_ID_SIZE);
  std::memcpy(loginTarget.loginPassword, h.reserved2, USER_ID_SIZE);

  KeyFile key;
  if (s.saveCredentials == 1 && keyFileOps.read && keyFileOps.read(&key)) {
    EmptyCredentials();
    std::memcpy(loginTarget.loginId, key.fields[KEY_FIELD_ID], USER_ID_SIZE);
    std::memcpy(loginTarget.loginPassword, key.fields[KEY_FIELD_PASSWORD], USER_ID_SIZE);
  }

  // An id or password has up to 13 characters in its 14-byte room.
  ForceSettingsTerminators();
  loginTarget.loginId[USER_ID_SIZE - 1] = 0;
  loginTarget.loginPassword[USER_ID_SIZE - 1] = 0;

  bool corrected = false;
  if (s.serverTitle[0] == 0) CopyText(s.serverTitle, DEFAULT_SERVER_TITLE);
  // A limit outside 1 to 10 becomes 10, so both 0 and 25 end up as 10.
  if (s.uploadLimit == 0 || s.uploadLimit > UPLOAD_LIMIT_MAX) {
    s.uploadLimit = UPLOAD_LIMIT_MAX;
    corrected = true;
  }
  if (s.serverCategory >= SERVER_CATEGORY_COUNT) {
    s.serverCategory = 0;
    corrected = true;
  }
  u32 idLength = CipherTextLength(loginTarget.loginId);
  u32 passwordLength = CipherTextLength(loginTarget.loginPassword);
  bool bothSet = idLength > 0 && passwordLength > 0;
  // Credentials stay only as a pair and only while saving is on. With both present, saving off and
  // auto login on, auto login is switched off; with one missing, both settings go off.
  if (!(bothSet && s.saveCredentials == 1)) {
    EmptyCredentials();
    idLength = passwordLength = 0;
    if (bothSet && s.autoLogin == 1 && s.saveCredentials == 0) {
      s.autoLogin = 0;
      corrected = true;
    } else if (!bothSet && (s.saveCredentials == 1 || s.autoLogin == 1)) {
      s.saveCredentials = s.autoLogin = 0;
      corrected = true;
    }
  }
  // Disabled folders are emptied before the folder rules, so a leftover path in share folder 2
  // cannot push out the same path in an enabled share folder 3.
  if (s.shareFolder2Enabled == 0) s.shareFolder2[0] = 0;
  if (s.shareFolder3Enabled == 0) s.shareFolder3[0] = 0;
  ApplyFolderRules();

  // Decrypted over the cipher bytes; the text ends where they end.
  std::memset(loginTarget.loginId + idLength, 0, sizeof loginTarget.loginId - idLength);
  std::memset(loginTarget.loginPassword + passwordLength, 0, sizeof loginTarget.loginPassword - passwordLength);
  if (!CryptCredentials(loginTarget.loginId, idLength, loginTarget.loginPassword, passwordLength, 0))
    EmptyCredentials();

  // Saved last because SaveSettings encrypts what loginTarget holds; before the decryption above
  // it would encrypt cipher bytes a second time.
  if (corrected) SaveSettings();
  return 1;
}

// An uploader's id: never part of a path, so a portal id such as "com1" stays.
static bool IsStoredId(const char* id) {
  if (!id[0] || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0) return false;
  return std::strpbrk(id, "\\/:") == nullptr;
}

// A folder download's subfolder "Top\Sub": every component a plain name.
static bool IsPlainSubfolder(const char* subfolder) {
  // Cuts at backslashes without changing the text: "Top\Sub" is tested as "Top" and then "Sub",
  // and the first refused component refuses the whole path.
  for (const char* at = subfolder;;) {
    const char* end = std::strchr(at, '\\');
    size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
    if (!IsSafeNameComponent(at, n, NAME_CP949)) return false;
    if (!end) return true;
    at = end + 1;
  }
}

// A download record read from the file: kept as stopped when its state was a live
// one and its names are sound, else freed.
static bool KeepStoredDownload(DownloadRecord& d) {
  switch (d.state) {
    case DS_CONNECTING: case DS_NO_SLOT: case DS_STOPPED: case DS_TRANSFERRING: case DS_WAITING: break;
    default: return false;
  }
  // The record comes raw from the file, so its texts are closed before the string checks read
  // them. An empty subfolder is accepted.
  d.uploaderId[USER_ID_SIZE - 1] = 0;
  d.subfolder[sizeof d.subfolder - 1] = 0;
  d.fileName[sizeof d.fileName - 1] = 0;
  if (!IsStoredId(d.uploaderId) || !IsPlainName(d.fileName)) return false;
  return !d.subfolder[0] || IsPlainSubfolder(d.subfolder);
}

void LoadUserLists() {
  if (!records.downloads || !idHistory || !friendList) return;
  std::FILE* f = std::fopen(SETTINGS_FILE, "rb");
  if (!f) return;
  long size = FileSize(f);
  if (!IsStoredSize(size)) {
    std::fclose(f);
    return;
  }
  if (size == SETTINGS_FILE_SIZE && std::fseek(f, LISTS_DOWNLOADS_OFFSET, SEEK_SET) == 0) {
    std::fread(records.downloads, sizeof(DownloadRecord), MAX_DOWNLOADS, f);
    std::fread(idHistory, USER_ID_SIZE, ID_HISTORY_SIZE, f);
    std::fread(friendList, USER_ID_SIZE, MAX_FRIENDS, f);
  }
  std::fclose(f);

  // The records read are carried by no connection.
  std::memset(records.downloadSlots, 0, sizeof records.downloadSlots);
  records.downloadCount = 0;
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) {
    DownloadRecord& d = records.downloads[i];
    if (!KeepStoredDownload(d)) {
      std::memset(&d, 0, sizeof d);
      continue;
    }
    d.state = DS_STOPPED;
    d.speed = d.lastSpeedTime = d.startTime = 0;
    d.startBytes = 0;
    d.stopState = d.statusTextSet = 0;
    d.lastChargeTime = d.unitsCharged = 0;
    ++records.downloadCount;
  }
  RebuildDownloadList();
  for (u32 i = 0; i < ID_HISTORY_SIZE; ++i) idHistory[i][12] = idHistory[i][13] = 0;
  for (u32 i = 0; i < MAX_FRIENDS; ++i) friendList[i][12] = friendList[i][13] = 0;
}

// A download record that an open connection still carries.
static bool Carried(u32 index) {
  u16 slot = DownloadSlotOf(index);
  return slot != NO_DOWNLOAD_SLOT && SlotOwnsDownload(slot, index);
}

void KeepUserListsForLogin() {
  if (!records.downloads) return;
  for (u32 i = 0; i < MAX_DOWNLOADS; ++i) {
    DownloadRecord& d = records.downloads[i];
    if (d.state == DS_FREE || d.state == DS_STOPPED || Carried(i)) continue;
    if (d.state == DS_COMPLETE) {
      RemoveDownloadRecord(i);
      continue;
    }
    // Behind a running download of its uploader a waiting file still starts next.
    if (d.state == DS_WAITING && IsDownloadingFromPeer(d.uploaderId)) continue;
    d.speed = d.lastSpeedTime = d.startTime = 0;
    d.startBytes = 0;
    d.stopState = d.statusTextSet = 0;
    d.lastChargeTime = d.unitsCharged = 0;
    SetDownloadState(i, DS_STOPPED);
    SetDownloadRowStatus(i, "접속끊김");
  }
}

// The lists go into a file beside the settings file, flushed and read back, which
// then takes its place: a crash at any moment leaves the old file or the new one.
static const char LISTS_SAVE_FILE[] = "Pindo.dat.new";

// The head as the file holds it, so that what it keeps until the next settings save
// stays; a missing or damaged file gets a fresh head first.
static bool ReadStoredHead(u8* head) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::FILE* f = std::fopen(SETTINGS_FILE, "rb");
    bool ok = f && IsStoredSize(FileSize(f)) && std::fseek(f, 0, SEEK_SET) == 0 &&
              std::fread(head, 1, SETTINGS_HEAD_SIZE, f) == SETTINGS_HEAD_SIZE;
    if (f) std::fclose(f);
    if (ok) return true;
    if (attempt == 0) SaveSettings();
  }
  return false;
}

// Whether the file holds exactly these bytes (a close may report success under Wine
// after a failed flush, so the bytes themselves are read back).
static bool HoldsExactly(const char* name, const u8* bytes, size_t n) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  static u8 back[65536];
  size_t at = 0;
  bool same = true;
  while (same) {
    size_t got = std::fread(back, 1, sizeof back, f);
    if (got == 0) break;
    same = at + got <= n && std::memcmp(back, bytes + at, got) == 0;
    at += got;
  }
  std::fclose(f);
  return same && at == n;
}

static u32 listsSavedAt = 0;
static u32 listsEverSaved = 0;
static u32 listsChanged = 0;

int WriteUserLists() {
  if (!records.downloads || !idHistory || !friendList) return 0;
  static u8 image[SETTINGS_FILE_SIZE];
  if (!ReadStoredHead(image)) return 0;
  std::memcpy(image + LISTS_DOWNLOADS_OFFSET, records.downloads, MAX_DOWNLOADS * sizeof(DownloadRecord));
  std::memcpy(image + LISTS_ID_HISTORY_OFFSET, idHistory, ID_HISTORY_SIZE * USER_ID_SIZE);
  std::memcpy(image + LISTS_FRIENDS_OFFSET, friendList, MAX_FRIENDS * USER_ID_SIZE);

  std::remove(LISTS_SAVE_FILE);  // the leftover of a save that did not end
  std::FILE* f = std::fopen(LISTS_SAVE_FILE, "wb");
  if (!f) return 0;
  const size_t half = SETTINGS_FILE_SIZE / 2;
  bool ok = std::fwrite(image, 1, half, f) == half;
  if (ok && listsWriteHook && !listsWriteHook()) {
    std::fclose(f);
    return 0;
  }
  ok = ok && std::fwrite(image + half, 1, SETTINGS_FILE_SIZE - half, f) == SETTINGS_FILE_SIZE - half;
  ok = FlushStoredFile(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && HoldsExactly(LISTS_SAVE_FILE, image, SETTINGS_FILE_SIZE) &&
       ReplaceStoredFile(LISTS_SAVE_FILE, SETTINGS_FILE);
  if (!ok) {
    std::remove(LISTS_SAVE_FILE);
    return 0;
  }
  listsSavedAt = NowMs();
  listsEverSaved = 1;
  listsChanged = 0;
  return 1;
}

void SaveUserLists() {
  if (!MainTabControl()) return;
  WriteUserLists();
}

// The lists are saved only while a user is logged in: before the login's load they
// hold nothing of the file, and after a logout's save nothing more goes in.
static bool SaveGapPassed() { return !listsEverSaved || NowMs() - listsSavedAt >= LISTS_SAVE_GAP_MS; }

void NoteUserListsChanged() {
  if (engineGlobals.loggedIn) listsChanged = 1;
}

void NoteTransferEnded() {
  if (!engineGlobals.loggedIn) return;
  listsChanged = 1;
  if (SaveGapPassed()) SaveUserListsWhenDue();
}

void SaveUserListsWhenDue() {
  if (!engineGlobals.loggedIn || !listsChanged || !SaveGapPassed()) return;
  // A save that failed is tried again after the gap, not on every tick.
  if (!WriteUserLists()) {
    listsSavedAt = NowMs();
    listsEverSaved = 1;
  }
}
