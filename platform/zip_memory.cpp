// One-entry ZIP archives in memory over zlib's raw deflate and CRC-32.
#include "platform/zip_memory.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "platform/exception.h"

namespace {

// Appends the low byte first, as ZIP fields are little-endian, and drops bits above the sixteenth.
// Through Put32, 0x04034b50 comes out as the bytes 50 4B 03 04.
void Put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<unsigned char> Deflate(const void* data, std::size_t size) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Negative window bits select raw deflate without the zlib header and checksum, since a ZIP
  // entry holds the bare stream and keeps its CRC in the headers.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw new CException("deflate could not start");
  // Sized for the worst case, because deflate is called once with Z_FINISH and there is no loop to
  // supply more room.
  std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(size)) + 16);
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  std::size_t produced = z.total_out;
  // Runs before the result is tested, so zlib's state is freed on the throwing path too.
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw new CException("deflate failed");
  out.resize(produced);
  return out;
}

}  // namespace

std::vector<unsigned char> BuildOneEntryZip(const char* name, const void* data, std::size_t size) {
  std::size_t nameLength = std::strlen(name);
  // The name length is stored in 16 bits and the size in 32.
  if (nameLength > 0xFFFF || size > 0xFFFFFFF0u) throw new CException("entry too large for an archive");
  // With size 0, data may be null; zlib then gets a valid pointer and a zero length.
  std::vector<unsigned char> packed = Deflate(size ? data : "", size);
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, static_cast<const Bytef*>(size ? data : ""), static_cast<uInt>(size)));
  // Year since 1980 from bit 9, month from bit 5, day below: 0 + 32 + 1 = 33.
  const std::uint32_t dosTime = 0, dosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00
  std::vector<unsigned char> out;
  // The fixed parts take 30 + 46 + 22 = 98 bytes, and the name is written twice.
  out.reserve(packed.size() + 2 * nameLength + 100);
  Put32(out, 0x04034b50);
  Put16(out, 20);  // version needed
  Put16(out, 0);   // flags
  Put16(out, 8);   // deflated
  Put16(out, dosTime);
  Put16(out, dosDate);
  Put32(out, crc);
  Put32(out, static_cast<std::uint32_t>(packed.size()));
  Put32(out, static_cast<std::uint32_t>(size));
  Put16(out, static_cast<std::uint32_t>(nameLength));
  Put16(out, 0);  // extra
  out.insert(out.end(), name, name + nameLength);
  out.insert(out.end(), packed.begin(), packed.end());
  std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size());
  Put32(out, 0x02014b50);
  Put16(out, 20);  // made by
  Put16(out, 20);  // needed
  Put16(out, 0);
  Put16(out, 8);
  Put16(out, dosTime);
  Put16(out, dosDate);
  Put32(out, crc);
  Put32(out, static_cast<std::uint32_t>(packed.size()));
  Put32(out, static_cast<std::uint32_t>(size));
  Put16(out, static_cast<std::uint32_t>(nameLength));
  Put16(out, 0);  // extra
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, 0x20);  // external attributes: archive
  Put32(out, 0);     // local header offset
  out.insert(out.end(), name, name + nameLength);
  // Must be taken before the end record is appended, or its bytes would be counted too.
  std::uint32_t directorySize = static_cast<std::uint32_t>(out.size()) - directoryOffset;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, directorySize);
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}
