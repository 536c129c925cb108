// The client's process-wide start-up values, written once on the user-interface thread.
#pragma once
#include "client/engine/types.h"

const u16 CLIENT_VERSION = 1014;
const size_t PATH_ROOM = 260;

struct EngineGlobals {
  char programFolder[PATH_ROOM];
  char windowsFolder[PATH_ROOM];
  char systemFolder[PATH_ROOM];
  char driveRoot[4];
  i32 folderIconIndex;
  u16 ownVersion;
  char idPassPhrase[44];
  char passwordPassPhrase[40];
  u32 loggedIn;
  // Font handles (HFONT), kept untyped so that plain C++ can include this header.
  void* font12;
  void* font12Bold;
  void* font14;
  void* font14Bold;
  void* font16;
  void* font16Bold;
};

extern EngineGlobals engineGlobals;

// Splits the system's user and computer names by the pass-phrase rules and builds
// both phrases. Each name is what the system returned (at most 31 characters kept).
void BuildPassPhrases(const char* userName, const char* computerName, char* idPhrase, size_t idRoom,
                      char* passwordPhrase, size_t passwordRoom);
