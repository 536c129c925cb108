// Figures of the downloading side: a 64 MiB file taken chunk by chunk through the
// outgoing dispatcher's handler into a real partial file, renamed at the end. The
// uploader is played here: on each of its service passes it sends what its window
// of 62 unacknowledged chunks allows, and the downloader's pass answers with one
// acknowledgement. Printed: the downloader's throughput, the chunks per uploader pass
// against the protocol's 62, and the time a downloader pass takes against the 10 ms
// tick that paces both sides on loopback.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/download_paths.h"
#include "client/engine/download_side.h"
#include "client/engine/peer_handlers.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/tables.h"

// The transport's outgoing side, for one slot, in memory.
static std::vector<std::string> sentPackets;
// The one packet under construction: AppendOutboundPacket sizes it and hands out a pointer into
// it, FlushOutboundSend moves it to sentPackets. A second append before the flush would overwrite
// the first.
static std::string pendingPacket;
// Null while no partial file is open; WriteDownloadData then opens it again by itself.
static std::FILE* partial = nullptr;

// The engine builds paths with backslashes; the C file calls here need forward slashes.
static std::string Local(const char* path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

u8* AppendOutboundPacket(u32 slot, u16 length) {
  if (slot != 0 || peerNetwork.outboundTable[0].socket == -1) return nullptr;
  pendingPacket.assign(length, '\0');
  return reinterpret_cast<u8*>(&pendingPacket[0]);
}
void FlushOutboundSend(u32) {
  if (!pendingPacket.empty()) sentPackets.push_back(pendingPacket);
  pendingPacket.clear();
}
// Setting the socket to -1 does two things: AppendOutboundPacket refuses further packets, and the
// main loop sees that the download is over.
int CloseOutboundConnection(u32 slot) {
  if (slot != 0) return 0;
  peerNetwork.outboundTable[0].socket = -1;
  if (partial) std::fclose(partial);
  partial = nullptr;
  return 1;
}
u16 OpenPeerConnection(u32, u16, u16, u16, const char*) { return NO_SLOT; }
int OpenDownloadConnection(u32, u16, u16) { return 0; }
// Append mode creates a missing file and keeps the bytes of an existing one, so the end position
// is the resume offset: 0 in a fresh folder. A nonzero return is an error and leaves size unset.
static u32 OpenPartial(const char* folder, u64* size) {
  char path[DOWNLOAD_PATH_ROOM];
  if (!BuildDownloadPath(path, sizeof path, folder, records.downloads[0], 1)) return 206;
  partial = std::fopen(Local(path).c_str(), "ab");
  if (!partial) return 5;
  std::fseek(partial, 0, SEEK_END);
  *size = static_cast<u64>(std::ftell(partial));
  return 0;
}
u32 OpenDownloadFile(u32, const char* folder, u64* resumeOffset) {
  u64 size = 0;
  u32 e = OpenPartial(folder, &size);
  if (!e) *resumeOffset = size;
  return e;
}
// A count of 0 writes nothing but still opens the file if needed, and returns 0 unless that open
// fails.
u32 WriteDownloadData(u32, const u8* data, u32 count, const char* folder) {
  u64 size = 0;
  if (!partial && OpenPartial(folder, &size)) return 5;
  return count && std::fwrite(data, 1, count, partial) != count ? 2 : 0;
}
void CloseDownloadFile(u32) {
  if (partial) std::fclose(partial);
  partial = nullptr;
}
u32 RenameDownloadFile(const char* from, const char* to) {
  return std::rename(Local(from).c_str(), Local(to).c_str()) == 0 ? 0 : 5;
}
u32 DeleteDownloadFile(const char* path) { return std::remove(Local(path).c_str()) == 0 ? 0 : 2; }
int DownloadFileExists(const char*) { return 0; }
int DownloadFolderExists(const char*) { return 1; }
void StopSearch() {}
void RefreshTransferTip() {}

// Low byte first: 8 and 4 give 8 + 4 * 256 = 1032. The casts to u8 keep a char above 127 from
// being sign-extended into the high byte.
static u16 Get16(const std::string& p, size_t at) {
  return static_cast<u16>(static_cast<u8>(p[at]) | static_cast<u8>(p[at + 1]) << 8);
}

int main() {
  const u64 fileSize = 64ull << 20;
  char folder[] = "/tmp/pindo-transfer-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  Arena pool;
  if (!pool.Reserve(ARENA_SIZE) || !AllocSessionRecord(pool) || !AllocTables(pool)) return 1;
  CopyText(session->ownId, "downloader");
  session->balance = 1u << 20;
  CopyText(settings.downloadFolder, folder);
  DownloadRecord& d = records.downloads[0];
  std::memset(&d, 0, sizeof d);
  d.state = DS_CONNECTING;
  CopyText(d.uploaderId, "uploader");
  CopyText(d.fileName, "big.bin");
  d.fileSize = fileSize;
  records.downloadCount = 1;
  PeerSlot& slot = peerNetwork.outboundTable[0];
  // No real socket is behind the slot; the value only has to differ from -1, the mark of a closed
  // one.
  slot.socket = 1;
  slot.state = MODE_DOWNLOAD;
  slot.index = 0;
  BindDownloadSlot(0, 0);

  // The uploader's view: bytes sent, chunks in flight.
  std::vector<u8> packet(1032);
  u64 sent = 0;
  u32 inFlight = 0, uploaderPasses = 0, downloaderPasses = 0;
  u64 chunksSent = 0;
  double passSeconds = 0, worstPass = 0;
  // Plays one downloader pass: each packet goes to the handler through the shared current-slot and
  // current-packet fields, then EndOutboundPass runs once for the whole batch. The time covers
  // both.
  auto dispatch = [&](const std::vector<std::vector<u8>>& packets) {
    auto t0 = std::chrono::steady_clock::now();
    for (const std::vector<u8>& p : packets) {
      peerNetwork.outboundCurrentSlot = 0;
      peerNetwork.outboundCurrentPacket = const_cast<u8*>(p.data());
      // A zero from the handler ends the batch, and the packets after it are not delivered.
      if (!HandleOutboundPacket()) break;
    }
    EndOutboundPass(0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    passSeconds += s;
    if (s > worstPass) worstPass = s;
    ++downloaderPasses;
  };
  auto start = std::chrono::steady_clock::now();
  // A packet of the header alone: length 6 in bytes 2 and 3, kind 247 in bytes 4 and 5. This pass
  // is counted too, so the downloader's passes are one more than the uploader's.
  dispatch({{0x1F, 0x2F, 6, 0, 247, 0}});  // connected: the request goes out
  sentPackets.clear();
  bool last = false;
  while (slot.socket != -1 && !last) {
    // One service pass of the uploader.
    std::vector<std::vector<u8>> batch;
    // inFlight carries over between passes, so a pass sends only as many chunks as were
    // acknowledged since the window was full.
    while (inFlight < 62 && !last) {
      // A chunk shorter than 1024 bytes marks the end. 64 MiB is exactly 65536 full chunks, so one
      // more chunk with n = 0 follows and sets last; 65537 chunks take at least 1058 passes of 62.
      u32 n = fileSize - sent < 1024 ? static_cast<u32>(fileSize - sent) : 1024;
      // The packet keeps its 1032 bytes even for a short chunk; clearing it leaves zeros after the
      // data and in the header bytes not set below.
      std::fill(packet.begin(), packet.end(), 0);
      packet[0] = 0x1F, packet[1] = 0x2F, packet[2] = 1032 & 0xFF, packet[3] = 1032 >> 8, packet[4] = 162;
      packet[6] = static_cast<u8>(n), packet[7] = static_cast<u8>(n >> 8);
      // The byte follows from the file offset, not the place in the chunk: 1024 % 251 is 20, so
      // the second chunk starts with 20.
      for (u32 i = 0; i < n; ++i) packet[8 + i] = static_cast<u8>((sent + i) % 251);
      batch.push_back(packet);
      sent += n;
      ++inFlight;
      ++chunksSent;
      if (n < 1024) last = true;
    }
    ++uploaderPasses;
    dispatch(batch);
    // Packets of kind 50 carry the number of acknowledged chunks at offset 6. The subtraction is
    // capped at inFlight, because the unsigned count would wrap below zero: 70 acknowledged with
    // 62 in flight gives 0.
    for (const std::string& p : sentPackets)
      if (Get16(p, 4) == 50) inFlight -= Get16(p, 6) <= inFlight ? Get16(p, 6) : inFlight;
    sentPackets.clear();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double tickSeconds = 0.010;
  double ceiling = 62.0 * 1024 / tickSeconds;  // bytes per second: one window per tick
  std::printf("transfer: %llu bytes in %u downloader passes, %.3f s of handling\n",
              static_cast<unsigned long long>(d.received), downloaderPasses, seconds);
  std::printf("downloader handling: %.1f MiB/s (%.1f x the protocol ceiling of %.2f MiB/s, one window per 10 ms tick)\n",
              d.received / seconds / (1 << 20), d.received / seconds / ceiling, ceiling / (1 << 20));
  std::printf("chunks per uploader pass: %.2f of 62 (%u passes)\n", static_cast<double>(chunksSent) / uploaderPasses,
              uploaderPasses);
  std::printf("downloader pass: %.3f ms average, %.3f ms worst, of a 10 ms tick\n",
              1000 * passSeconds / downloaderPasses, 1000 * worstPass);
  std::printf("state %s, %llu units charged\n", d.state == DS_COMPLETE ? "complete" : "not complete",
              static_cast<unsigned long long>(session->downloadTotal));
  std::string final = std::string(folder) + "/big.bin";
  // The file may be left under its final name or its partial one; both are removed, since rmdir
  // takes only an empty folder.
  std::remove(final.c_str());
  std::remove((std::string(folder) + "/[Pindo-Share]-big.bin").c_str());
  rmdir(folder);
  bool complete = d.state == DS_COMPLETE;
  pool.Release();
  return complete ? 0 : 1;
}
