// The engine's process-wide values and the key-file pass phrases.
#include "client/engine/engine_globals.h"

#include <cstring>

#include "client/engine/app_state.h"
#include "client/engine/pass_phrase_chars.h"

// Holds the process-wide values, which start as zero, and builds two phrases, each from three
// fixed characters with the user and computer names between them, in opposite order.
EngineGlobals engineGlobals;
// Plain C++ reads it too (the settings file fills the login id and password).
static const char kPhraseChars[] = PINDO_PASS_PHRASE_CHARS;
// Six characters of two bytes and the terminator make 13, so fixed may be called with k from 0 to
// 5.
static_assert(sizeof kPhraseChars == 13, "six double-byte characters");

void BuildPassPhrases(const char* userName, const char* computerName, char* idPhrase, size_t idRoom,
                      char* passwordPhrase, size_t passwordRoom) {
  char user[32], computer[32];
  CopyText(user, sizeof user, userName);
  CopyText(computer, sizeof computer, computerName);
  computer[15] = 0;
  // This must run before user is cut below. A 20-character user name keeps its first 15, loses the
  // sixteenth, and its last four replace the computer name.
  if (std::strlen(user) >= 16) CopyText(computer, sizeof computer, user + 16);
  user[15] = 0;

  auto fixed = [](int k, char* out) {
    out[0] = kPhraseChars[2 * k];
    out[1] = kPhraseChars[2 * k + 1];
    out[2] = 0;
  };
  char a1[3], a2[3], a3[3], b1[3], b2[3], b3[3];
  fixed(0, a1), fixed(1, a2), fixed(2, a3), fixed(3, b1), fixed(4, b2), fixed(5, b3);
  // Stops at room - 1 to leave space for the terminator, so room must be at least 1. The longest
  // phrase is 6 + 15 + 15 = 36 characters.
  auto join = [](char* out, size_t room, const char* p[5]) {
    out[0] = 0;
    size_t n = 0;
    for (int i = 0; i < 5; ++i)
      for (const char* s = p[i]; *s && n + 1 < room; ++s) out[n++] = *s;
    out[n] = 0;
  };
  const char* idParts[5] = {a1, user, a2, computer, a3};
  const char* pwParts[5] = {b1, computer, b2, user, b3};
  join(idPhrase, idRoom, idParts);
  join(passwordPhrase, passwordRoom, pwParts);
}
