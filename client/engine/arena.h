// The engine's one memory pool: a single heap block from which every long-lived
// table is carved at start-up, zero-filled, and released whole at shut-down.
#pragma once
#include "client/engine/types.h"

class Arena {
 public:
  int Reserve(u32 bytes);
  void* Alloc(u32 bytes);
  void Release();

  u8* base = nullptr;
  u8* next = nullptr;
  u32 capacity = 0;
  u32 used = 0;
  u32 held = 0;
};

const u32 ARENA_SIZE = 18874368;  // 18 MB: 16 MB and the window-sized send buffers of the inbound slots

extern Arena arena;
