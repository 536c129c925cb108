// The key file's platform side (CryptoAPI and the file in the system folder); the
// settings code reaches it through keyFileOps.
#pragma once
#include "client/engine/settings.h"

int CreateCryptoKeyContainer();
int CryptCredentialsWin(char* id, u32 idLength, char* password, u32 passwordLength, int encrypt);
int ReadKeyFileWin(KeyFile* out);
int WriteKeyFileWin(const KeyFile* in, int create);
