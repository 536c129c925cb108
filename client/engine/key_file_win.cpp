// The key file's platform side: MD5 of the pass phrase, an RC4 key derived from it
// through CryptoAPI, and the file "pdnavo.dll" in the system folder.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "client/engine/engine_globals.h"
#include "client/engine/helpers.h"
#include "client/engine/key_file_win.h"
#include "client/engine/settings.h"

// Encrypts and decrypts a user ID and password in place, and loads or stores the KeyFile record as
// raw bytes in one file of the system folder. InstallKeyFileOps enters the three routines in
// keyFileOps, so it has to run before other code calls through that table. Both crypt directions
// open the default CryptoAPI container, creating it when the first attempt fails, and then run
// each field under a key made from its own pass phrase. The pass phrases and the folder name come
// from engineGlobals, which must be filled in first.
static const char LOG_FILE[] = "logs.txt";

// Succeeds only when the new container ends up with both a signature and an exchange key pair. A
// pair is generated only if the lookup fails with NTE_NO_KEY; any other error gives 0.
// CRYPT_NEWKEYSET fails on a container that already exists, so this is called only after a plain
// acquire has failed.
int CreateCryptoKeyContainer() {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET)) return 0;
  int ok = 0;
  BYTE container[100];
  DWORD size = sizeof container;
  HCRYPTKEY key = 0;
  if (CryptGetProvParam(provider, PP_CONTAINER, container, &size, 0)) {
    bool signature = CryptGetUserKey(provider, AT_SIGNATURE, &key) ||
                     (GetLastError() == static_cast<DWORD>(NTE_NO_KEY) && CryptGenKey(provider, AT_SIGNATURE, 0, &key));
    if (signature) {
      CryptDestroyKey(key);
      key = 0;
      ok = CryptGetUserKey(provider, AT_KEYEXCHANGE, &key) ||
           (GetLastError() == static_cast<DWORD>(NTE_NO_KEY) && CryptGenKey(provider, AT_KEYEXCHANGE, 0, &key));
      if (key) CryptDestroyKey(key);
    }
  }
  CryptReleaseContext(provider, 0);
  return ok;
}

// RC4 is a stream cipher, so the text keeps its length and a different count afterwards is treated
// as failure. The key is derived afresh on each call, which starts the key stream at its beginning
// and lets decryption mirror encryption.
static int CryptOne(HCRYPTPROV provider, const char* phrase, char* text, u32 length, int encrypt) {
  HCRYPTHASH hash = 0;
  HCRYPTKEY key = 0;
  int ok = 0;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const BYTE*>(phrase), static_cast<DWORD>(std::strlen(phrase)), 0) &&
      CryptDeriveKey(provider, CALG_RC4, hash, 0, &key)) {
    CryptDestroyHash(hash);
    // Cleared so that the cleanup below does not destroy the same hash twice.
    hash = 0;
    DWORD n = length;
    BYTE* bytes = reinterpret_cast<BYTE*>(text);
    ok = encrypt ? CryptEncrypt(key, 0, TRUE, 0, bytes, &n, USER_ID_SIZE) : CryptDecrypt(key, 0, TRUE, 0, bytes, &n);
    if (ok && n != length) ok = 0;
  }
  if (key) CryptDestroyKey(key);
  if (hash) CryptDestroyHash(hash);
  return ok;
}

int CryptCredentialsWin(char* id, u32 idLength, char* password, u32 passwordLength, int encrypt) {
  if (idLength >= USER_ID_SIZE || passwordLength >= USER_ID_SIZE) return 0;
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, 0)) {
    // Another process may make the container between these calls: then it is used.
    int made = CreateCryptoKeyContainer();
    provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, 0)) {
      if (!made) AppendLogLine(LOG_FILE, "%s", encrypt ? "키 생성 실패" : "rerror0-1 키생성 실패.");
      return 0;
    }
  }
  int ok = CryptOne(provider, engineGlobals.idPassPhrase, id, idLength, encrypt) &&
           CryptOne(provider, engineGlobals.passwordPassPhrase, password, passwordLength, encrypt);
  CryptReleaseContext(provider, 0);
  return ok;
}

// "<system folder>\pdnavo.dll"; 0 when the folder name leaves no room.
static int KeyFilePath(char* out, size_t room) {
  size_t n = std::strlen(engineGlobals.systemFolder);
  static const char name[] = "\\pdnavo.dll";
  // The name takes 12 bytes with its terminator: in a room of 260 the folder may have up to 248
  // characters.
  if (n == 0 || n + sizeof name > room) return 0;
  std::memcpy(out, engineGlobals.systemFolder, n);
  std::memcpy(out + n, name, sizeof name);
  return 1;
}

int ReadKeyFileWin(KeyFile* out) {
  std::memset(out, 0, sizeof *out);
  char path[MAX_PATH];
  if (!KeyFilePath(path, sizeof path)) return 0;
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  if (!ReadFile(f, out, sizeof *out, &got, nullptr)) got = 0;
  CloseHandle(f);
  // A short file keeps zeros where it ends.
  if (got < sizeof *out) std::memset(reinterpret_cast<char*>(out) + got, 0, sizeof *out - got);
  // 1 says that the file could be opened; after a failed read the record is all zeros.
  return 1;
}

int WriteKeyFileWin(const KeyFile* in, int create) {
  char path[MAX_PATH];
  if (!KeyFilePath(path, sizeof path)) return -1;
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without `create`, a missing file is no error: there is nothing to update, so the result is 0.
  if (f == INVALID_HANDLE_VALUE) return create || GetLastError() != ERROR_FILE_NOT_FOUND ? -1 : 0;
  DWORD put = 0;
  WriteFile(f, in, sizeof *in, &put, nullptr);
  CloseHandle(f);
  return 0;
}

void InstallKeyFileOps() {
  keyFileOps.crypt = CryptCredentialsWin;
  keyFileOps.read = ReadKeyFileWin;
  keyFileOps.write = WriteKeyFileWin;
}
