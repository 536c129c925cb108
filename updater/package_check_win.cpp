// The package check: an RSA signature with SHA-256 through CryptoAPI. The signed
// message is the package's bytes, then the version text, then the version text's
// length as four little-endian bytes, so a package cannot be replayed under another
// version.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

#include "updater/updater_state.h"

// The toolchain hides SHA-256 for the XP target; the AES provider has it from SP3.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

namespace {

class Provider {
 public:
  Provider() {
    if (!CryptAcquireContextA(&handle, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) handle = 0;
  }
  ~Provider() {
    if (hash) CryptDestroyHash(hash);
    if (key) CryptDestroyKey(key);
    if (handle) CryptReleaseContext(handle, 0);
  }
  HCRYPTPROV handle = 0;
  HCRYPTKEY key = 0;
  HCRYPTHASH hash = 0;
};

bool ImportKey(Provider& provider, const char* pem) {
  DWORD derSize = 0;
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr)) return false;
  std::vector<BYTE> der(derSize);
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr)) return false;
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derSize, CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &info, &infoSize))
    return false;
  BOOL imported = CryptImportPublicKeyInfo(provider.handle, X509_ASN_ENCODING, info, &provider.key);
  LocalFree(info);
  return imported != FALSE;
}

}  // namespace

int VerifyPackageSignature(const char* packagePath, const char* version, const unsigned char* signature,
                           unsigned signatureSize, const char* publicKeyPem) {
  if (!signature || signatureSize == 0 || signatureSize > 1024 || !version) return 0;
  Provider provider;
  if (!provider.handle || !ImportKey(provider, publicKeyPem)) return 0;
  if (!CryptCreateHash(provider.handle, CALG_SHA_256, 0, 0, &provider.hash)) return 0;

  std::FILE* file = std::fopen(packagePath, "rb");
  if (!file) return 0;
  std::vector<BYTE> buffer(65536);
  bool ok = true;
  for (;;) {
    std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
    if (count && !CryptHashData(provider.hash, buffer.data(), static_cast<DWORD>(count), 0)) ok = false;
    if (count < buffer.size()) break;
  }
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  if (!ok) return 0;

  DWORD versionLength = static_cast<DWORD>(lstrlenA(version));
  BYTE lengthBytes[4] = {static_cast<BYTE>(versionLength), static_cast<BYTE>(versionLength >> 8),
                         static_cast<BYTE>(versionLength >> 16), static_cast<BYTE>(versionLength >> 24)};
  if (!CryptHashData(provider.hash, reinterpret_cast<const BYTE*>(version), versionLength, 0) ||
      !CryptHashData(provider.hash, lengthBytes, sizeof lengthBytes, 0))
    return 0;

  // CryptoAPI takes the signature least significant byte first.
  std::vector<BYTE> reversed(signature, signature + signatureSize);
  for (unsigned i = 0; i < signatureSize / 2; ++i) std::swap(reversed[i], reversed[signatureSize - 1 - i]);
  return CryptVerifySignatureA(provider.hash, reversed.data(), signatureSize, provider.key, nullptr, 0) ? 1 : 0;
}
