// Peer packets for the tests, laid out here on their own: head (0x2F1F, length,
// kind) and little-endian fields.
#pragma once
#include <string>

#include "client/engine/types.h"

// Builds test packets as byte strings and reads fields back out of them. Put appends each integer
// field and Get reads one at a given offset, while Packet puts the six-byte head in front of a
// finished payload. The packet builders append their fields in wire order and hand the result to
// Packet, passing fixed-width fields through Room.
inline void Put(std::string& s, u64 v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline u64 Get(const std::string& s, size_t at, int bytes) {
  u64 v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<u64>(static_cast<u8>(s[at + i])) << (8 * i);
  return v;
}
// Cuts longer text and pads shorter text with zeros, so text that fills the room carries no
// terminating zero.
inline std::string Room(const std::string& text, size_t room) {
  std::string r = text.substr(0, room);
  r.resize(room, '\0');
  return r;
}
inline std::string Packet(u16 kind, const std::string& payload) {
  std::string p;
  Put(p, 0x2F1F, 2);
  // The length includes the head itself, so an empty payload gives 6.
  Put(p, 6 + payload.size(), 2);
  Put(p, kind, 2);
  return p + payload;
}
inline u16 KindOf(const std::string& p) { return static_cast<u16>(Get(p, 4, 2)); }

// The count is passed apart from the bytes so that a test can announce one that disagrees with
// them. The data field keeps its 1024 bytes either way, making the packet 6 + 2 + 1024 = 1032
// bytes long.
inline std::string DataPacket(const std::string& bytes, u32 countField) {
  std::string payload;
  Put(payload, countField, 2);
  payload += Room(bytes, 1024);
  return Packet(162, payload);
}
inline std::string DataPacket(const std::string& bytes) { return DataPacket(bytes, static_cast<u32>(bytes.size())); }
inline std::string RefusalPacket(u32 code) {
  std::string payload;
  Put(payload, code, 4);
  return Packet(161, payload);
}
inline std::string Empty(u16 kind) { return Packet(kind, ""); }

struct Hit {
  std::string name;
  u64 size;
  u16 item;
};
inline std::string HitsPacket(const std::vector<Hit>& hits, u16 next, u16 adult, const std::string& owner,
                              u16 countField) {
  std::string payload;
  Put(payload, countField, 2);
  Put(payload, next, 2);
  Put(payload, adult, 2);
  // An empty answer ends after the three counters, 12 bytes in all. With a nonzero count and no
  // hits the owner field still follows, giving 26.
  if (hits.empty() && countField == 0) return Packet(160, payload);
  payload += Room(owner, 14);
  for (const Hit& h : hits) {
    payload += Room(h.name, 128);
    Put(payload, h.size, 8);
    Put(payload, h.item, 2);
  }
  return Packet(160, payload);
}
inline std::string StatsPacket(u32 files, u32 folders, u32 fileBytes, u32 folderBytes) {
  std::string payload;
  Put(payload, files, 4);
  Put(payload, folders, 4);
  Put(payload, fileBytes, 4);
  Put(payload, folderBytes, 4);
  return Packet(164, payload);
}
inline std::string PiecePacket(u16 kind, u32 offset, const std::string& bytes) {
  std::string payload;
  Put(payload, bytes.size(), 2);
  Put(payload, offset, 4);
  payload += Room(bytes, 1024);
  return Packet(kind, payload);
}
