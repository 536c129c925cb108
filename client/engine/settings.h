// The settings file "Pindo.dat" (settings head, then the user lists) and the key
// file that keeps the remembered id and password encrypted.
#pragma once
#include <cstddef>

#include "client/engine/records.h"
#include "client/engine/server_list.h"
#include "client/engine/types.h"

const u32 UPLOAD_LIMIT_MAX = 10;
const u32 SERVER_TITLE_MAX = 50;
const size_t FOLDER_ROOM = 260;

// The settings values: plain globals the whole client reads and writes.
struct SettingsValues {
  u32 formatVersion;
  u32 autoStartServer;
  u32 uploadLimit;
  char downloadFolder[FOLDER_ROOM];
  char shareFolder1[FOLDER_ROOM];
  char shareFolder2[FOLDER_ROOM];
  char shareFolder3[FOLDER_ROOM];
  u32 saveCredentials;
  u32 autoLogin;
  u32 adultContent;
  u32 shareFolder2Enabled;
  u32 shareFolder3Enabled;
  char serverTitle[52];
  u32 serverCategory;
  u32 tourState;
};
extern SettingsValues settings;

#pragma pack(push, 1)
struct SettingsHead {
  u32 formatVersion;
  u32 autoStartServer;
  u32 uploadLimit;
  char downloadFolder[FOLDER_ROOM];
  char shareFolder1[FOLDER_ROOM];
  char shareFolder2[FOLDER_ROOM];
  char shareFolder3[FOLDER_ROOM];
  char reserved0[USER_ID_SIZE];
  char reserved1[USER_ID_SIZE];
  char reserved2[USER_ID_SIZE];
  char reserved3[USER_ID_SIZE];
  u32 saveCredentials;
  u32 autoLogin;
  u32 adultContent;
  u32 shareFolder2Enabled;
  u32 shareFolder3Enabled;
  char serverTitle[52];
  u32 serverCategory;
  u32 tourState;
};

// The key file: 69 fields of 14 bytes; field 1 the encrypted id, field 4 the password.
struct KeyFile {
  char fields[69][USER_ID_SIZE];
};
#pragma pack(pop)

const u32 SETTINGS_HEAD_SIZE = 1188;
static_assert(sizeof(SettingsHead) == SETTINGS_HEAD_SIZE, "the settings head is 1188 bytes");
static_assert(offsetof(SettingsHead, autoStartServer) == 4, "");
static_assert(offsetof(SettingsHead, uploadLimit) == 8, "");
static_assert(offsetof(SettingsHead, downloadFolder) == 12, "");
static_assert(offsetof(SettingsHead, shareFolder1) == 272, "");
static_assert(offsetof(SettingsHead, shareFolder2) == 532, "");
static_assert(offsetof(SettingsHead, shareFolder3) == 792, "");
static_assert(offsetof(SettingsHead, reserved0) == 1052, "");
static_assert(offsetof(SettingsHead, reserved1) == 1066, "");
static_assert(offsetof(SettingsHead, reserved2) == 1080, "");
static_assert(offsetof(SettingsHead, reserved3) == 1094, "");
static_assert(offsetof(SettingsHead, saveCredentials) == 1108, "");
static_assert(offsetof(SettingsHead, autoLogin) == 1112, "");
static_assert(offsetof(SettingsHead, adultContent) == 1116, "");
static_assert(offsetof(SettingsHead, shareFolder2Enabled) == 1120, "");
static_assert(offsetof(SettingsHead, shareFolder3Enabled) == 1124, "");
static_assert(offsetof(SettingsHead, serverTitle) == 1128, "");
static_assert(offsetof(SettingsHead, serverCategory) == 1180, "");
static_assert(offsetof(SettingsHead, tourState) == 1184, "");

const u32 KEY_FILE_SIZE = 966;
const u32 KEY_FIELD_ID = 1;
const u32 KEY_FIELD_PASSWORD = 4;
static_assert(sizeof(KeyFile) == KEY_FILE_SIZE, "the key file is 966 bytes");

// The user lists behind the head.
const u32 SETTINGS_FILE_SIZE = 344508;
const u32 LISTS_DOWNLOADS_OFFSET = SETTINGS_HEAD_SIZE;
const u32 LISTS_ID_HISTORY_OFFSET = 337060;
const u32 LISTS_FRIENDS_OFFSET = 337340;
static_assert(LISTS_DOWNLOADS_OFFSET + MAX_DOWNLOADS * sizeof(DownloadRecord) == LISTS_ID_HISTORY_OFFSET, "");
static_assert(LISTS_ID_HISTORY_OFFSET + ID_HISTORY_SIZE * USER_ID_SIZE == LISTS_FRIENDS_OFFSET, "");
static_assert(LISTS_FRIENDS_OFFSET + MAX_FRIENDS * USER_ID_SIZE == SETTINGS_FILE_SIZE, "");

// The older file: 512 download records, then the id history and friends.
const u32 SETTINGS_FILE_SIZE_OLD = 176572;
const u32 MAX_DOWNLOADS_OLD = 512;
const u32 OLD_ID_HISTORY_OFFSET = 169124;
static_assert(SETTINGS_HEAD_SIZE + MAX_DOWNLOADS_OLD * sizeof(DownloadRecord) == OLD_ID_HISTORY_OFFSET, "");
static_assert(OLD_ID_HISTORY_OFFSET + LISTS_FRIENDS_OFFSET - LISTS_ID_HISTORY_OFFSET + MAX_FRIENDS * USER_ID_SIZE ==
                  SETTINGS_FILE_SIZE_OLD, "");

// The platform side of the key file: the cryptographic service and the file in the
// system folder. Installed at start-up (InstallKeyFileOps, key_file_win.cpp); while
// an operation is missing it counts as failed.
struct KeyFileOps {
  // Encrypts (encrypt 1) or decrypts both texts in place over the given lengths;
  // 1 on success, 0 when the service failed.
  int (*crypt)(char* id, u32 idLength, char* password, u32 passwordLength, int encrypt);
  // Reads the whole key file; 1 when it opened and held KEY_FILE_SIZE bytes.
  int (*read)(KeyFile* out);
  // Writes the key file from its start without truncating it: 0, or -1 when it
  // could be neither opened nor created. With create 0 a missing file stays missing.
  int (*write)(const KeyFile* in, int create);
};
extern KeyFileOps keyFileOps;
void InstallKeyFileOps();

void SetDefaultSettings();
int LoadSettings();
int SaveSettings();
void MigrateSettingsFile();
void LoadUserLists();
// A login that follows another one of this run without a logout (a redirect, a
// refused or full server and the login dialog again): the lists in memory are newer
// than the file, so nothing is read. Friends and the id history stay as they are; a
// download record an open connection still carries stays as it is; the others are
// settled as a load would leave them (complete ones go, unfinished ones stop), except
// a file waiting behind a running download of its uploader.
void KeepUserListsForLogin();
// Writes the settings file anew with its head and the download records, id history
// and friends (no check of the interface; SaveUserLists adds it): beside it first,
// then in its place. 1 when the new file took the place of the old one.
int WriteUserLists();
void SaveUserLists();
// Test hook: called once half of the file has been written; a result of 0 stops the
// save there, as a crash at that moment would.
typedef int (*ListsWriteHook)();
extern ListsWriteHook listsWriteHook;

// While a user is logged in, the lists are saved soon after they change, at most
// once in LISTS_SAVE_GAP_MS.
const u32 LISTS_SAVE_GAP_MS = 2000;
// A download record was added, changed its state or was removed; a friend or an id
// of the history came or went.
void NoteUserListsChanged();
// A transfer ended: the lists are saved at once, or when the gap since the last
// save has passed.
void NoteTransferEnded();
// The slow tick: the noted changes are saved once the gap has passed.
void SaveUserListsWhenDue();
// The login dialog's two settings.
int IsAutoLoginOn();
int IsSaveCredentialsOn();
void SetLoginChoices(int saveCredentials, int autoLogin);
// The length of an encrypted text in its 14-byte field: up to the last non-zero
// byte of its first 13 (a cipher byte may itself be zero).
u32 CipherTextLength(const char* field);
