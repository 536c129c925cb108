// Figures of one 64 MiB file from A to B on loopback, both sides in one client: its
// personal server shares the file and uploads it over TCP to its own downloading
// side, the ticks paced as the tick thread paces them (10 ms, both dispatchers on
// every tick). Printed: the throughput against the protocol's ceiling of 62 chunks of
// 1024 bytes per service pass of the uploader. Run: script/wine-run
// build/win/bench/loopback_transfer_bench_win.exe
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/engine/arena.h"
#include "client/engine/central_socket.h"
#include "client/engine/peer_network.h"
#include "client/engine/personal_server.h"
#include "client/engine/records.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "client/engine/share_index.h"
#include "client/engine/tables.h"
#include "client/ui/main_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_dir.h"

// Writes a patterned file into a temporary share folder, lets the share scan index it, then fills
// download record 0 by hand so that it points at this process's own listening port. From there one
// loop drives both directions: the inbound dispatcher serves the upload and the outbound
// dispatcher takes the download. The record's state is what ends the loop, with a limit of two
// minutes. Network and tables must be up before the scan, and the scan must have ended before the
// download connects.
static int scanEnded = 0;
static void OnScanEnd() { scanEnded = 1; }

static void Messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int main() {
  const u64 size = 64ull << 20;
  moduleInstance = GetModuleHandleA(nullptr);
  if (StartWinsock() != 1) return 1;
  MessageCapture boxes;
  Arena arena;
  if (!arena.Reserve(ARENA_SIZE) || !AllocSessionRecord(arena) || !StartPeerNetwork(arena) || !AllocTables(arena))
    return 1;
  CopyText(session->ownId, "pindo");
  session->balance = 1u << 20;
  settings.uploadLimit = 3;
  TempDir dir;
  std::string root = dir.path() + "\\share", down = dir.path() + "\\down";
  // The temporary path may carry forward slashes; both paths are rewritten in place to backslashes
  // before any call uses them.
  for (char* p : {&root[0], &down[0]})
    for (; *p; ++p)
      if (*p == '/') *p = '\\';
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA(down.c_str(), nullptr);
  {
    std::string block(1 << 20, '\0');
    // The pattern restarts with each 1 MiB block: 1048576 % 251 is 149, so a block ends on byte
    // value 148 and the next begins again at 0.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
    FILE* f = std::fopen((root + "\\big.bin").c_str(), "wb");
    if (!f) return 1;
    for (u64 at = 0; at < size; at += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  if (!StartShareScan(root.c_str(), "", "")) return 1;
  ShowShareScanDialogLater(OnScanEnd);
  while (!scanEnded) {
    Messages();
    Sleep(1);
  }
  if (shareIndex.fileCount != 1) return 1;
  peerNetwork.notServing = 0;
  CopyText(settings.downloadFolder, down.c_str());

  DownloadRecord& d = records.downloads[0];
  std::memset(&d, 0, sizeof d);
  d.state = DS_CONNECTING;
  // The uploader's id equals the session's own id, because this client is also the server it
  // downloads from.
  CopyText(d.uploaderId, "pindo");
  CopyText(d.fileName, "big.bin");
  d.fileSize = size;
  d.itemIndex = 0;
  d.uploaderIp = inet_addr("127.0.0.1");
  d.uploaderPort = peerNetwork.listenPort;
  records.downloadCount = 1;

  // Asks for 1 ms timer resolution, since the default granularity can be longer than the 10 ms
  // tick; timeEndPeriod must get the same value.
  timeBeginPeriod(1);
  DWORD start = timeGetTime(), next = start;
  u32 ticks = 0;
  if (!OpenDownloadConnection(d.uploaderIp, d.uploaderPort, 0)) return 1;
  while (d.state != DS_COMPLETE && timeGetTime() - start < 120000) {
    // The due time moves by a fixed 10 ms, so a late pass is caught up instead of shifting the
    // schedule. If a pass due at 10 ends at 35, the ticks due at 20 and 30 run without sleeping
    // and the one due at 40 waits. The signed difference also holds when the millisecond counter
    // wraps.
    next += 10;
    DWORD now = timeGetTime();
    if (static_cast<i32>(next - now) > 0) Sleep(next - now);
    Messages();
    DispatchInboundPackets();
    DispatchOutboundPackets();
    ++ticks;
  }
  double seconds = (timeGetTime() - start) / 1000.0;
  timeEndPeriod(1);
  // That is 6348800 bytes per second, so the 64 MiB need at least about 10.6 seconds, well inside
  // the loop's limit.
  double ceiling = 62.0 * 1024 * 100;  // one window per 10 ms service pass
  std::printf("loopback transfer: %llu of %llu bytes in %.2f s over %u ticks (%s)\n",
              static_cast<unsigned long long>(d.received), static_cast<unsigned long long>(size), seconds, ticks,
              d.state == DS_COMPLETE ? "complete" : "not complete");
  std::printf("throughput: %.2f MiB/s, %.2f of the protocol ceiling of %.2f MiB/s (62 chunks of 1024 bytes per 10 ms pass)\n",
              d.received / seconds / (1 << 20), d.received / seconds / ceiling, ceiling / (1 << 20));
  // Read before the slots are closed and the tables freed, as the exit code depends on it.
  bool complete = d.state == DS_COMPLETE;
  for (u32 i = 0; i < PEER_SLOTS; ++i) {
    CloseOutboundConnection(i);
    CloseInboundConnection(i);
  }
  StopPeerNetwork();
  FreeTables(0);
  arena.Release();
  StopWinsock();
  return complete ? 0 : 1;
}
