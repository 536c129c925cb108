// The asking side of the peer protocol on an outgoing connection: the replies to a
// search, a browse (stats, folder and file table pieces, unpacked into the tab) or a
// download (data chunks, refusals, the close), over the outgoing dispatcher. The
// input: a mode byte, the file name and size of the download, then the packets the
// peer sends, framed as on the wire; a packet of kind 0 ends a dispatch pass. The
// packets reach the handler as the transport hands them out of a slot's buffer.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/engine/clock.h"
#include "client/engine/download_paths.h"
#include "client/engine/helpers.h"
#include "client/engine/peer_framing.h"
#include "client/engine/peer_network.h"
#include "client/engine/records.h"
#include "client/engine/result_slots.h"
#include "client/engine/search_browse.h"
#include "client/engine/search_probes.h"
#include "client/engine/session.h"
#include "client/engine/settings.h"
#include "fetch/support/fake_outbound.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/interface_trace.h"

namespace fs = std::filesystem;

namespace {
std::string folder;
u32 now = 0;
u32 Clock() { return now += 7; }

// The packets of one pass as the transport takes them out of the slot's receive
// buffer, after its own "connected" packet when there is one.
std::vector<std::string> Framed(const std::vector<std::string>& packets, bool connected = false) {
  static std::vector<u8> recv(OUTBOUND_RECV_SIZE), out(DEQUEUE_BUFFER_SIZE);
  PeerSlot s;
  std::memset(&s, 0, sizeof s);
  s.recvBuffer = recv.data();
  s.lastActivity = now;
  if (connected) PutConnectedPacket(s);
  for (const std::string& p : packets) {
    if (p.size() > recv.size() - s.recvCount) {  // more than the buffer holds: a flood
      PutClosedPacket(s);
      break;
    }
    std::memcpy(recv.data() + s.recvCount, p.data(), p.size());
    s.recvCount += static_cast<u32>(p.size());
  }
  std::vector<std::string> taken;
  while (TakeSlotPacket(s, now, TRANSFER_IDLE_MS, out.data()) == TAKE_PACKET)
    taken.emplace_back(reinterpret_cast<const char*>(out.data()), out[2] | out[3] << 8);
  return taken;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (folder.empty()) folder = EnterOwnFolder("asking");
  if (size > 1 << 21) return 0;
  FuzzInput in(data, size);
  u8 mode = in.Byte() % 3;
  std::string name = in.Text(127);
  u32 fileSize = in.U32();
  std::vector<u8> rest = in.Rest();

  StartEngine();
  ResetFakeOutbound();
  interfaceTrace.clear();
  for (ResultSlot& s : resultSlots) {
    s = ResultSlot{};
    s.tabNumber = NONE_INDEX;
  }
  clockHook = Clock;
  now = 5000;
  SetDefaultSettings();
  fs::create_directory("down");
  CopyText(settings.downloadFolder, "down");
  CopyText(session->ownId, "me");
  session->balance = 1000;
  const u32 slot = 2;

  if (mode == 0) {
    CopyText(searchWord, "hit");
    searchSlot = 1;
    resultSlots[1].tabNumber = 1;
    resultSlots[1].mode = RS_SEARCH;
    AllocResultRecords(1, SEARCH_RESULTS);
    searchState.searching = 1;
    OpenFakeSlot(slot, MODE_SEARCH, 0);
  } else if (mode == 1) {
    ResultSlot& r = resultSlots[4];
    r.tabNumber = 4;
    r.mode = RS_BROWSE;
    CopyText(r.ownerId, "peer");
    r.browseState = BS_RECEIVING;
    OpenFakeSlot(slot, MODE_BROWSE, 4, "peer");
  } else {
    // A download whose name passed the download commands' rule.
    DownloadRecord& d = records.downloads[0];
    std::memset(&d, 0, sizeof d);
    CopyText(d.uploaderId, "up");
    CopyText(d.fileName, IsPlainName(name.c_str()) ? name.c_str() : "file.bin");
    d.state = DS_CONNECTING;
    d.fileSize = fileSize;
    d.itemIndex = 4;
    ++records.downloadCount;
    OpenFakeSlot(slot, MODE_DOWNLOAD, 0);
  }
  RunPass(slot, Framed({}, true));

  std::vector<std::string> pass;
  for (const std::vector<u8>& p : SplitPackets(rest.data(), rest.size())) {
    if (!FakeSlotOpen(slot)) break;
    u16 kind = static_cast<u16>(p[4] | p[5] << 8);
    if (kind == 0 || pass.size() == 64) {
      RunPass(slot, Framed(pass));
      pass.clear();
      interfaceTrace.clear();
      if (kind == 0) continue;
    }
    pass.emplace_back(reinterpret_cast<const char*>(p.data()), p.size());
  }
  if (FakeSlotOpen(slot)) RunPass(slot, Framed(pass));

  // What was taken stays within its tables.
  for (const ResultSlot& s : resultSlots) {
    if (s.recordCount > s.recordCapacity || s.folderRecordCount > s.folderCapacity) __builtin_trap();
    for (u32 i = 0; i < s.folderRecordCount; ++i)
      if (s.folderRecords[i].parent != NONE_INDEX && s.folderRecords[i].parent >= i) __builtin_trap();
  }
  // A download says complete only when its file is whole.
  const DownloadRecord& done = records.downloads[0];
  if (mode == 2 && done.state == DS_COMPLETE && done.received != done.fileSize) {
    std::fprintf(stderr, "download complete at %llu of %llu bytes\n", static_cast<unsigned long long>(done.received),
                 static_cast<unsigned long long>(done.fileSize));
    std::abort();
  }
  if (std::getenv("PINDO_FUZZ_SHOW"))  // what a seed reached
    std::fprintf(stderr, "search rows %u, browse files %u folders %u, download state %u received %llu, sent %zu\n",
                 resultSlots[1].recordCount, resultSlots[4].recordCount, resultSlots[4].folderRecordCount,
                 records.downloads[0].state, static_cast<unsigned long long>(records.downloads[0].received),
                 fakeOutbound.sent[slot].size());
  ResetFakeOutbound();
  // The download's files stay in its folder.
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (e.path().filename() != "down") {
      std::fprintf(stderr, "the download wrote %s outside its folder\n", e.path().c_str());
      std::abort();
    }
  // and never hold more than the file's size.
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder + "/down")) {
    if (mode == 2 && e.is_regular_file() && e.file_size() > fileSize) {
      std::fprintf(stderr, "%s holds %ju bytes of a %u-byte file\n", e.path().c_str(), e.file_size(), fileSize);
      std::abort();
    }
    fs::remove_all(e.path(), ec);
  }
  searchSlot = NONE_INDEX;
  searchState = SearchState{};
  clockHook = nullptr;
  FreeEngine();
  for (ResultSlot& s : resultSlots) s = ResultSlot{};
  interfaceTrace.clear();
  return 0;
}
