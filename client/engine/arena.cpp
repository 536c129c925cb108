// The engine's memory pool.
#include "client/engine/arena.h"

#include <cstdlib>
#include <cstring>

// Hands out consecutive zeroed pieces of one malloc block, with sizes rounded up to 4; pieces
// cannot be freed singly, and both Release and a new Reserve invalidate them all.
Arena arena;

static u32 RoundUp4(u32 n) { return (n + 3u) & ~3u; }

int Arena::Reserve(u32 bytes) {
  Release();
  if (bytes > 0xFFFFFFFCu) bytes = 0xFFFFFFFCu;
  u32 n = RoundUp4(bytes);
  base = static_cast<u8*>(std::malloc(n ? n : 4));
  if (!base) {
    next = nullptr;
    capacity = used = held = 0;
    return 0;
  }
  next = base;
  capacity = n;
  used = 0;
  held = 1;
  return 1;
}

void* Arena::Alloc(u32 bytes) {
  if (!held) return nullptr;
  if (bytes > 0xFFFFFFFCu) return nullptr;
  u32 n = RoundUp4(bytes);
  // Compared with the remaining room, because used + n could wrap.
  if (n > capacity - used) return nullptr;
  u8* piece = next;
  next += n;
  used += n;
  std::memset(piece, 0, n);
  return piece;
}

void Arena::Release() {
  if (!held) return;
  std::free(base);
  base = next = nullptr;
  capacity = used = held = 0;
}
