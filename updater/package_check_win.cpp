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

bool ImportKey(HCRYPTPROV provider, const char* pem, HCRYPTKEY* key) {
  DWORD derSize = 0;
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr)) return false;
  std::vector<BYTE> der(derSize);
  if (!CryptStringToBinaryA(pem, 0, CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr)) return false;
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derSize, CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &info, &infoSize))
    return false;
  BOOL imported = CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING, info, key);
  LocalFree(info);
  return imported != FALSE;
}

}  // namespace

PackageVerifier::PackageVerifier() {
  if (!CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    provider_ = 0;
    return;
  }
  if (!CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash_)) hash_ = 0;
  good_ = hash_ != 0;
}

PackageVerifier::~PackageVerifier() {
  if (hash_) CryptDestroyHash(hash_);
  if (provider_) CryptReleaseContext(provider_, 0);
}

void PackageVerifier::Add(const void* data, std::size_t size) {
  if (good_ && size && !CryptHashData(hash_, static_cast<const BYTE*>(data), static_cast<DWORD>(size), 0))
    good_ = false;
}

int PackageVerifier::Verify(const char* version, const unsigned char* signature, unsigned signatureSize,
                            const char* publicKeyPem) {
  if (!good_ || !signature || signatureSize == 0 || signatureSize > 1024 || !version) return 0;
  good_ = false;  // the digest is finished below, whatever the outcome
  HCRYPTKEY key = 0;
  if (!ImportKey(provider_, publicKeyPem, &key)) return 0;

  DWORD versionLength = static_cast<DWORD>(lstrlenA(version));
  BYTE lengthBytes[4] = {static_cast<BYTE>(versionLength), static_cast<BYTE>(versionLength >> 8),
                         static_cast<BYTE>(versionLength >> 16), static_cast<BYTE>(versionLength >> 24)};
  int result = 0;
  if (CryptHashData(hash_, reinterpret_cast<const BYTE*>(version), versionLength, 0) &&
      CryptHashData(hash_, lengthBytes, sizeof lengthBytes, 0)) {
    // CryptoAPI takes the signature least significant byte first.
    std::vector<BYTE> reversed(signature, signature + signatureSize);
    for (unsigned i = 0; i < signatureSize / 2; ++i) std::swap(reversed[i], reversed[signatureSize - 1 - i]);
    result = CryptVerifySignatureA(hash_, reversed.data(), signatureSize, key, nullptr, 0) ? 1 : 0;
  }
  CryptDestroyKey(key);
  return result;
}

int VerifyPackageSignature(const char* packagePath, const char* version, const unsigned char* signature,
                           unsigned signatureSize, const char* publicKeyPem) {
  PackageVerifier verifier;
  std::FILE* file = std::fopen(packagePath, "rb");
  if (!file) return 0;
  std::vector<BYTE> buffer(65536);
  bool ok = true;
  for (;;) {
    std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
    verifier.Add(buffer.data(), count);
    if (count < buffer.size()) break;
  }
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  if (!ok) return 0;
  return verifier.Verify(version, signature, signatureSize, publicKeyPem);
}
