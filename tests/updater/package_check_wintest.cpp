// The package check against signatures made by openssl (see run_wintests.py).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/updater_state.h"

namespace fs = std::filesystem;

namespace {

// PINDO_E2E_DIR must be set before the run: getenv gives null for an unset name, and a path cannot
// be built from null.
fs::path Packages() { return fs::path(std::getenv("PINDO_E2E_DIR")) / "packages"; }

// The signature goes in as pointer and length, so zero bytes inside it count; version and key go
// in as C strings.
int Verify(const fs::path& package, const char* version, const std::string& signature, const std::string& key) {
  return VerifyPackageSignature(package.string().c_str(), version,
                                reinterpret_cast<const unsigned char*>(signature.data()),
                                static_cast<unsigned>(signature.size()), key.c_str());
}

TEST(VerifyPackageSignature, AcceptsOnlyTheSignedBytesAndVersionUnderTheBuiltInKey) {
  const std::string key = ReadFile(std::getenv("PINDO_TEST_PUBLIC_KEY"));
  ASSERT_NE(key.find("BEGIN PUBLIC KEY"), std::string::npos);
  const fs::path package = Packages() / "ok.zip";
  const std::string good = ReadFile(Packages() / "ok.zip.sig");
  // The cut case below takes 255 bytes, which is one byte short only while the whole signature has
  // 256.
  ASSERT_EQ(good.size(), 256u);

  // This accepted call shows that package, signature and key belong together. The calls below it
  // each change one argument, so a 0 there can be put down to that argument.
  EXPECT_EQ(Verify(package, "1015", good, key), 1);
  EXPECT_EQ(Verify(package, "1014", good, key), 0) << "another version";
  // "10151" begins with the signed version, so a check that compared only a prefix would let it
  // through.
  EXPECT_EQ(Verify(package, "10151", good, key), 0) << "a longer version";
  EXPECT_EQ(Verify(package, "", good, key), 0) << "an empty version";
  EXPECT_EQ(Verify(package, "1015", ReadFile(Packages() / "ok.zip.1014.sig"), key), 0) << "signed for 1014";
  EXPECT_EQ(Verify(package, "1015", ReadFile(Packages() / "ok.zip.other.sig"), key), 0) << "another key";
  EXPECT_EQ(Verify(package, "1015", good.substr(0, 255), key), 0) << "a cut signature";
  EXPECT_EQ(Verify(package, "1015", "", key), 0) << "no signature";
  EXPECT_EQ(Verify(package, "1015", good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), 0)
      << "a broken key";
  EXPECT_EQ(Verify(Packages() / "no-such.zip", "1015", good, key), 0) << "no package";

  // One changed byte of the package, and one byte appended.
  TempDir dir;
  std::string bytes = ReadFile(package);
  for (int change = 0; change < 2; ++change) {
    // Each round starts from the untouched bytes, so the changes never add up: round 0 flips one
    // bit and keeps the size, round 1 adds a zero byte and keeps all earlier bytes.
    std::string altered = bytes;
    if (change == 0)
      altered[altered.size() / 2] ^= 1;
    else
      altered += '\0';
    dir.Write("altered.zip", altered);
    EXPECT_EQ(Verify(fs::path(dir.path()) / "altered.zip", "1015", good, key), 0) << change;
  }
}

}  // namespace
