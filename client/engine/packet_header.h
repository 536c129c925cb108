// The 6-byte head of every packet on the central link and the peer links, and
// the framing rules over a buffer of received bytes. Plain C++ over bytes.
#pragma once
#include <cstring>

#include "client/engine/types.h"

const u16 PACKET_MAGIC = 0x2F1F;
const u16 PACKET_HEADER_SIZE = 6;

#pragma pack(push, 1)
struct PacketHeader {
  u16 magic;
  u16 length;
  u16 kind;
};
#pragma pack(pop)
static_assert(sizeof(PacketHeader) == 6, "PacketHeader is 6 bytes");

inline u16 GetU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 GetU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}
inline u64 GetU64(const u8* p) { return static_cast<u64>(GetU32(p)) | (static_cast<u64>(GetU32(p + 4)) << 32); }
inline void PutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
inline void PutU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline void PutU64(u8* p, u64 v) {
  PutU32(p, static_cast<u32>(v));
  PutU32(p + 4, static_cast<u32>(v >> 32));
}

inline u16 PacketLength(const u8* packet) { return GetU16(packet + 2); }
inline u16 PacketKind(const u8* packet) { return GetU16(packet + 4); }
inline void WritePacketHeader(u8* packet, u16 length, u16 kind) {
  PutU16(packet, PACKET_MAGIC);
  PutU16(packet + 2, length);
  PutU16(packet + 4, kind);
}

// What the head of a receive buffer holding `filled` bytes says.
enum FrameState : u32 {
  FRAME_INCOMPLETE = 0,  // fewer than 6 bytes, or fewer than `length`
  FRAME_COMPLETE = 1,    // the first packet is whole
  FRAME_BROKEN = 2,      // wrong magic or a length below 6: the stream is lost
};

inline FrameState CheckFrame(const u8* buffer, u32 filled) {
  if (filled < PACKET_HEADER_SIZE) return FRAME_INCOMPLETE;
  u16 length = PacketLength(buffer);
  if (GetU16(buffer) != PACKET_MAGIC || length < PACKET_HEADER_SIZE) return FRAME_BROKEN;
  return length <= filled ? FRAME_COMPLETE : FRAME_INCOMPLETE;
}
