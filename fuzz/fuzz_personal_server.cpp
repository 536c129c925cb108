// The personal server answering peers: its dispatcher and every request (searches,
// stats, table pieces, file requests, acknowledgements, closes, the central server's
// probe) over a scripted inbound side. The input: a byte of settings, then
// requests, each a slot byte and a packet framed as on the wire; a slot byte of 0xFF
// ends a dispatch pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/engine/clock.h"
#include "client/engine/engine_globals.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/records.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "fuzz/fuzz_common.h"

namespace {

typedef std::vector<u8> Bytes;
const u32 SLOTS = 4;

struct FakeSlot {
  bool open = true;
  std::deque<Bytes> incoming;
  u32 room = 32768;
  u16 chunks = 0;
  u16 upload = 0xFFFF;
  bool uploading = false;
  const Bytes* file = nullptr;
  u64 position = 0;
  std::vector<Bytes> sent;
};
FakeSlot slots[63];
Bytes taken;
std::map<std::string, Bytes> files;
u32 now = 500000;

u8* Dequeue(u32 s) {
  if (s >= 63 || !slots[s].open || slots[s].incoming.empty()) return nullptr;
  taken = slots[s].incoming.front();  // a block of exactly the packet's length
  slots[s].incoming.pop_front();
  return taken.data();
}
u16 Peek(u32 s) {
  if (s >= 63 || !slots[s].open || slots[s].incoming.empty()) return 0;
  const Bytes& p = slots[s].incoming.front();
  return static_cast<u16>(p[4] | p[5] << 8);
}
void Fresh(u32) {}
// Every reply is a whole packet of its kind's size at most.
void CheckSent(const Bytes& p) {
  u16 kind = static_cast<u16>(p[4] | p[5] << 8);
  if (p[0] != 0x1F || p[1] != 0x2F || static_cast<u16>(p[2] | p[3] << 8) != p.size()) __builtin_trap();
  if ((kind == 162 && p.size() != 1032) || ((kind == 165 || kind == 166) && p.size() > 1036) ||
      (kind == 160 && p.size() > 26 + 138 * 10))
    __builtin_trap();
}
u8* Append(u32 s, u16 length) {
  if (s >= 63 || !slots[s].open || slots[s].room < length || length < 6) return nullptr;
  slots[s].room -= length;
  slots[s].sent.push_back(Bytes(length, 0xCC));
  Bytes& p = slots[s].sent.back();
  p[0] = 0x1F, p[1] = 0x2F, p[2] = static_cast<u8>(length), p[3] = static_cast<u8>(length >> 8);
  return p.data();
}
u32 Room(u32 s) { return s < 63 && slots[s].open ? slots[s].room : 0; }
void Flush(u32 s) {
  if (s >= 63) return;
  for (const Bytes& p : slots[s].sent) CheckSent(p);
  slots[s].room = 32768;
  if (slots[s].sent.size() > 256) slots[s].sent.clear();
}
int Close(u32 s) {
  if (s >= 63 || !slots[s].open) return 0;
  slots[s].open = false;
  slots[s].incoming.clear();
  if (slots[s].uploading) {
    slots[s].uploading = false;
    if (peerNetwork.uploadsOpen) --peerNetwork.uploadsOpen;
  }
  return 1;
}
u32 OpenFile(u32 s, const char* folder, const char* name, u64 offset, u16 index) {
  // Only files of the shared folders are read, whatever the request named.
  if (std::strcmp(folder, "S:\\share") != 0 && std::strcmp(folder, "S:\\share\\sub") != 0) __builtin_trap();
  AssertInside("upload", folder, std::string(folder) + "\\" + name);
  if (std::strpbrk(name, "\\/")) __builtin_trap();
  FakeSlot& f = slots[s];
  ++peerNetwork.uploadsOpen;
  f.uploading = true;
  f.upload = index;
  f.chunks = 0;
  auto it = files.find(std::string(folder) + "\\" + name);
  if (it == files.end()) return 2;
  if (offset > it->second.size()) return 131;
  f.file = &it->second;
  f.position = offset;
  return 0;
}
u32 Read(u32 s, u8* buffer, u32* count) {
  FakeSlot& f = slots[s];
  if (!f.file) return 6;
  u64 left = f.file->size() - f.position;
  *count = static_cast<u32>(left < 1024 ? left : 1024);
  std::memcpy(buffer, f.file->data() + f.position, *count);
  f.position += *count;
  if (*count < 1024) f.file = nullptr;
  return 0;
}
u16 UploadIndex(u32 s) { return s < 63 && slots[s].open ? slots[s].upload : 0xFFFF; }
u16* Chunks(u32 s) { return s < 63 ? &slots[s].chunks : nullptr; }
void Tip() {}
void Central(const u8* p, u16 length) {
  if (length < 6 || static_cast<u16>(p[2] | p[3] << 8) != length) __builtin_trap();
}
u32 Now() { return now += 3; }

// The shared folder the scan lists: a few files and a sub-folder.
struct FakeEntry {
  const char* name;
  int folder;
  u64 size;
};
int List(const char* path, ShareListVisit visit, void* context) {
  static const FakeEntry root[] = {{"song.mp3", 0, 5000}, {"clip.avi", 0, 2048}, {"sub", 1, 0}, {"empty.txt", 0, 0}};
  static const FakeEntry sub[] = {{"deep.mp3", 0, 1500}};
  const FakeEntry* list = nullptr;
  size_t n = 0;
  if (std::strcmp(path, "S:\\share") == 0) list = root, n = 4;
  if (std::strcmp(path, "S:\\share\\sub") == 0) list = sub, n = 1;
  if (!list) return 0;
  for (size_t i = 0; i < n; ++i) {
    ShareListEntry e{list[i].name, list[i].folder, list[i].size};
    if (!visit(context, e)) break;
  }
  return 1;
}
void* StartThread() {
  ShareScanThread(nullptr);
  return reinterpret_cast<void*>(1);
}
void Pause(u32) {}

Bytes Content(size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<u8>(i * 7 + 3);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > 1 << 20) return 0;
  FuzzInput in(data, size);
  u8 flags = in.Byte();

  StartEngine();
  CopyText(session->ownId, "pindo");
  CopyText(engineGlobals.windowsFolder, "C:\\WINDOWS");
  CopyText(engineGlobals.systemFolder, "C:\\WINDOWS\\system32");
  SetDefaultSettings();
  settings.uploadLimit = flags % 4;
  settings.adultContent = (flags >> 2) & 1;
  shareScanOps = ShareScanOps{List, StartThread, Pause};
  StartShareScan("S:\\share", "", "");
  shareScanRunning = (flags >> 3) & 1;  // a scan still running holds the requests
  files.clear();
  files["S:\\share\\song.mp3"] = Content(5000);
  files["S:\\share\\clip.avi"] = Content(2048);
  files["S:\\share\\sub\\deep.mp3"] = Content(1500);
  for (FakeSlot& s : slots) s = FakeSlot{};
  personalServerIo = PersonalServerIo{Dequeue, Peek, Fresh, Append, Room, Flush, Close,
                                      OpenFile, Read, UploadIndex, Chunks, Tip, Central, nullptr};
  clockHook = Now;
  now = 500000;
  peerNetwork.notServing = (flags >> 4) & 1;
  peerNetwork.uploadsOpen = 0;

  // Requests in order; each pass takes what the slots hold.
  for (int passes = 0; in.Left() && passes < 2000; ++passes) {
    while (in.Left() >= 7) {
      u8 slot = in.Byte();
      if (slot == 0xFF) break;
      size_t at = in.at;
      std::vector<std::vector<u8>> one = SplitPackets(data + at, in.Left());
      if (one.empty()) {
        in.at = in.size;
        break;
      }
      in.at += one[0].size();
      if (slots[slot % SLOTS].open) slots[slot % SLOTS].incoming.push_back(one[0]);
    }
    DispatchInboundPackets();
    if (shareScanRunning && passes == 3) shareScanRunning = 0;
  }
  // The uploads that were started run on until they stop.
  for (int i = 0; i < 64; ++i) DispatchInboundPackets();

  if (std::getenv("PINDO_FUZZ_SHOW"))  // what a seed reached: the kinds each slot sent
    for (u32 i = 0; i < SLOTS; ++i) {
      std::fprintf(stderr, "slot %u:", i);
      for (const Bytes& p : slots[i].sent) std::fprintf(stderr, " %u", p[4] | p[5] << 8);
      std::fprintf(stderr, "\n");
    }
  for (FakeSlot& s : slots) s = FakeSlot{};
  shareScanOps = ShareScanOps{nullptr, nullptr, nullptr};
  shareScanRunning = 0;
  peerNetwork.notServing = 1;
  clockHook = nullptr;
  FreeEngine();
  return 0;
}
