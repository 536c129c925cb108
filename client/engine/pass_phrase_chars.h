// The six fixed double-byte characters of the key-file pass phrases: a build
// setting (PINDO_PASS_PHRASE_CHARS, six CP949 double-byte characters), the same
// in every build that shares key files.
#pragma once

#ifndef PINDO_PASS_PHRASE_CHARS
#define PINDO_PASS_PHRASE_CHARS "핀도공유파일"
#endif
