// The key-file pass phrases: how the user and computer names are cut and joined.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/engine/engine_globals.h"
#include "client/engine/pass_phrase_chars.h"

namespace {
// Piece k is the two characters at 2k, so piece 3 is characters 6 and 7. Pieces 0 to 2 frame the
// id and 3 to 5 the password, where the computer name comes first.
std::string Fixed(int k) { return std::string(PINDO_PASS_PHRASE_CHARS).substr(2 * k, 2); }

struct Phrases {
  std::string id, password;
};
Phrases Build(const char* user, const char* computer) {
  char id[44], pw[40];
  BuildPassPhrases(user, computer, id, sizeof id, pw, sizeof pw);
  return {id, pw};
}
}  // namespace

TEST(PassPhrases, ShortNames) {
  Phrases p = Build("kim", "DESK");
  EXPECT_EQ(p.id, Fixed(0) + "kim" + Fixed(1) + "DESK" + Fixed(2));
  EXPECT_EQ(p.password, Fixed(3) + "DESK" + Fixed(4) + "kim" + Fixed(5));
}

TEST(PassPhrases, ComputerNameCutAtFifteen) {
  Phrases p = Build("u", "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(p.id, Fixed(0) + "u" + Fixed(1) + "ABCDEFGHIJKLMNO" + Fixed(2));
}

TEST(PassPhrases, UserNameOfSixteenLeavesComputerEmpty) {
  // The user name is cut to 15 characters. From 16 on, whatever follows the 16th replaces the
  // computer name, which here is nothing.
  Phrases p = Build("abcdefghijklmnop", "DESK");
  EXPECT_EQ(p.id, Fixed(0) + "abcdefghijklmno" + Fixed(1) + Fixed(2));
  EXPECT_EQ(p.password, Fixed(3) + Fixed(4) + "abcdefghijklmno" + Fixed(5));
}

TEST(PassPhrases, UserNameOfTwentyGivesItsTailAsComputer) {
  // The tail after the 16th character, "qrst", takes the place of "DESK", and the "p" is dropped.
  Phrases p = Build("abcdefghijklmnopqrst", "DESK");
  EXPECT_EQ(p.id, Fixed(0) + "abcdefghijklmno" + Fixed(1) + "qrst" + Fixed(2));
  EXPECT_EQ(p.password, Fixed(3) + "qrst" + Fixed(4) + "abcdefghijklmno" + Fixed(5));
}

TEST(PassPhrases, LongestFitsTheirRooms) {
  // The 31-character user name leaves a tail of 31 - 16 = 15, so both parts are full.
  Phrases p = Build("abcdefghijklmnopqrstuvwxyz01234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  EXPECT_EQ(p.id.size(), 6u + 15u + 15u);
  EXPECT_EQ(p.password.size(), 6u + 15u + 15u);
}
