// The key file under Wine: CryptoAPI round trip, and its bytes against a small MD5
// and RC4 of this test's own.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/engine/app_state.h"
#include "client/engine/engine_globals.h"
#include "client/engine/key_file_win.h"
#include "client/engine/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// MD5 as published (RFC 1321).
std::vector<u8> Md5(const std::string& text) {
  static const u32 K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  std::vector<u8> m(text.begin(), text.end());
  // The length has to be taken before padding, since it counts the bits of the text alone.
  u64 bits = static_cast<u64>(m.size()) * 8;
  // Padding brings the message to a multiple of 64 bytes. "abc" becomes 4 bytes with the marker,
  // 56 with zeros and 64 with the length; a text of 56 bytes has no room left for the length and
  // grows to 128.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<u8>(bits >> (8 * i)));
  u32 h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t block = 0; block < m.size(); block += 64) {
    u32 w[16];
    // Words are read in little-endian order. The top byte is cast to u32 first, because shifting a
    // promoted int by 24 would reach its sign bit.
    for (int i = 0; i < 16; ++i)
      w[i] = m[block + 4 * i] | m[block + 4 * i + 1] << 8 | m[block + 4 * i + 2] << 16 |
             static_cast<u32>(m[block + 4 * i + 3]) << 24;
    u32 a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      u32 f;
      int g;
      if (i < 16) f = (b & c) | (~b & d), g = i;
      else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
      else f = c ^ (b | ~d), g = (7 * i) % 16;
      u32 t = d;
      d = c;
      c = b;
      u32 x = a + f + K[i] + w[g];
      // This is a left rotation. The amounts in R run from 4 to 23, so neither shift reaches 0 or
      // 32, and a shift by 32 would be undefined.
      b = b + (x << R[i] | x >> (32 - R[i]));
      a = t;
    }
    // Each block adds to the state left by the one before, so the blocks must be taken in order.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  }
  std::vector<u8> out;
  for (u32 v : h)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
  return out;
}

// Encrypts and decrypts alike, since the key stream is only XORed onto the text, and the length
// stays the same. The key must not be empty, because its size is used as a divisor.
std::string Rc4(const std::vector<u8>& key, const std::string& text) {
  u8 s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<u8>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 255;
    std::swap(s[i], s[j]);
  }
  std::string out = text;
  for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 255]);
  }
  return out;
}

// The RC4 key that the default provider derives from the MD5 hash of the phrase:
// the whole 128-bit hash (a 40-bit provider would take 5 bytes and 11 of salt).
std::string Encrypt(const char* phrase, const char* text) { return Rc4(Md5(phrase), text); }

// The key file is read as fields of 14 bytes, so field 4 starts at byte 56.
std::string Field(const std::string& keyFile, int n) { return keyFile.substr(14 * n, 14); }

// Fills a cipher text with zeros to the field size. It must not be longer than 14 bytes, or the
// unsigned subtraction wraps to a huge count.
std::string Stored(const std::string& cipher) { return cipher + std::string(14 - cipher.size(), '\0'); }

}  // namespace

// Proves the reference routines on known answers first, so that a mismatch in the key file tests
// can be traced to the key file code.
TEST(Md5Reference, KnownDigests) {
  std::vector<u8> d = Md5("abc");
  const u8 abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(d.data(), abc, 16), 0);
  // RC4 of "Plaintext" with the key "Key" (the usual test vector).
  std::vector<u8> key = {'K', 'e', 'y'};
  EXPECT_EQ(Rc4(key, "Plaintext"), std::string("\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3", 9));
}

// Points the system folder at a fresh temporary directory, where the key file is then expected,
// and builds the pass phrases from fixed names, so the expected bytes do not depend on the user or
// machine running the test.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = new TempDir();
    CopyText(engineGlobals.systemFolder, dir->path().c_str());
    CopyText(engineGlobals.programFolder, "C:\\nowhere");
    BuildPassPhrases("tester", "WINEBOX", engineGlobals.idPassPhrase, sizeof engineGlobals.idPassPhrase,
                     engineGlobals.passwordPassPhrase, sizeof engineGlobals.passwordPassPhrase);
    InstallKeyFileOps();
    SetDefaultSettings();
  }
  void TearDown() override {
    // The operations are global, so they are cleared here and do not carry over into later tests.
    keyFileOps = KeyFileOps{};
    delete dir;
  }
  TempDir* dir = nullptr;
};

// Compares the saved bytes with the reference cipher and then loads them back, so a mistake made
// alike in encryption and decryption would still show. The 13-character row fills its field up to
// one closing zero.
TEST_F(KeyFileTest, RoundTripAndStoredBytes) {
  const struct {
    const char* id;
    const char* password;
  } rows[] = {{"kim", "secret"}, {"abcdefghijklm", "0123456789abc"}, {"한글아이디", "pw"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    SetDefaultSettings();
    settings.saveCredentials = 1;
    settings.autoLogin = 1;
    CopyText(loginTarget.loginId, r.id);
    CopyText(loginTarget.loginPassword, r.password);
    ASSERT_EQ(SaveSettings(), 0);
    ASSERT_EQ(settings.saveCredentials, 1u);

    std::string k = dir->Read("pdnavo.dll");
    // 966 bytes are 69 fields of 14.
    ASSERT_EQ(k.size(), 966u);
    std::string id = Encrypt(engineGlobals.idPassPhrase, r.id);
    std::string password = Encrypt(engineGlobals.passwordPassPhrase, r.password);
    EXPECT_EQ(Field(k, 1), Stored(id));
    EXPECT_EQ(Field(k, 4), Stored(password));
    // Everything but fields 1 and 4 has to be zero; byte 70 is where field 5 begins.
    std::string rest = Field(k, 0) + Field(k, 2) + Field(k, 3) + k.substr(70);
    EXPECT_EQ(rest, std::string(rest.size(), '\0'));

    // The texts are wiped from memory, so what LoadSettings returns can only come from the files.
    std::memset(loginTarget.loginId, 0, sizeof loginTarget.loginId);
    std::memset(loginTarget.loginPassword, 0, sizeof loginTarget.loginPassword);
    LoadSettings();
    EXPECT_STREQ(loginTarget.loginId, r.id);
    EXPECT_STREQ(loginTarget.loginPassword, r.password);
    EXPECT_EQ(settings.autoLogin, 1u);
  }

  // Remembering switched off: the key file keeps its size and holds zeros only.
  settings.saveCredentials = 0;
  ASSERT_EQ(SaveSettings(), 0);
  EXPECT_EQ(dir->Read("pdnavo.dll"), std::string(966, '\0'));
  LoadSettings();
  // The id of the last row was still in loginTarget before the save, so this also shows that it
  // gets cleared.
  EXPECT_STREQ(loginTarget.loginId, "");
}

TEST_F(KeyFileTest, MissingKeyFileAndContainer) {
  // Remembering without a key file: nothing comes back and both flags go off.
  std::string head(1188, '\0');
  head[0] = 1;
  head[8] = 5;
  head[1108] = 1;
  head[1112] = 1;
  dir->Write("Pindo.dat", head);
  LoadSettings();
  EXPECT_EQ(settings.saveCredentials, 0u);
  EXPECT_EQ(settings.autoLogin, 0u);
  // The 5 written at offset 8 still arrives, so a missing key file costs the two flags and not the
  // other settings.
  EXPECT_EQ(settings.uploadLimit, 5u);
  // Loading must not create the key file as a side effect.
  EXPECT_FALSE(std::ifstream(dir->path() + "\\pdnavo.dll").good());
}

TEST_F(KeyFileTest, MissingDefaultContainerIsCreated) {
  HCRYPTPROV gone = 0;
  // Deletes the user's default key container, so the next call has to create it. The result is
  // ignored, as there may be none to delete, and after a deletion the handle is not valid and
  // needs no release.
  CryptAcquireContextA(&gone, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
  char id[USER_ID_SIZE] = "kim", password[USER_ID_SIZE] = "pw";
  ASSERT_EQ(CryptCredentialsWin(id, 3, password, 2, 1), 1);
  // The buffers are converted in place, with a last argument of 1 for encryption and 0 for
  // decryption. The length is given here because cipher text may contain a zero byte.
  EXPECT_EQ(std::string(id, 3), Encrypt(engineGlobals.idPassPhrase, "kim"));
  ASSERT_EQ(CryptCredentialsWin(id, 3, password, 2, 0), 1);
  EXPECT_STREQ(id, "kim");
  EXPECT_STREQ(password, "pw");
  EXPECT_EQ(CreateCryptoKeyContainer(), 0);  // it exists now
  EXPECT_FALSE(std::ifstream("logs.txt").good());
  // Texts longer than their rooms allow are refused.
  EXPECT_EQ(CryptCredentialsWin(id, USER_ID_SIZE, password, 2, 1), 0);
}
