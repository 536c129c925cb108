// ZIP reading and writing over zlib. Every offset and length read from the archive
// is checked against the file before use.
#include "platform/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/output_file.h"
#include "platform/zip_path.h"

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <stdio.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Signatures are compared as little-endian numbers: the file bytes 50 4B 03 04 read through Get32
// give 0x04034b50. The header sizes below count only the fixed part of each record, before its
// name, extra field and comment.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// Builds the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters. The caller must have made sure that two bytes are there.
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, and Put16 puts the low byte first: 0x04034b50 goes out as 50 4B 03 04, which
// Get32 reads back.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Throws a pointer, so a catch block here that rethrows with a bare throw passes the same object
// on to the caller, who has to Delete() it.
[[noreturn]] void Bad(const char* what) { throw new CZipException(what); }
[[noreturn]] void FileFailed(const char* what, const std::string& path, unsigned long code) {
  std::string message = std::string(what) + ": " + path;
  throw new CFileException(message.c_str(), code);
}
// For the C library calls, which leave their error number in errno. OutputFile keeps its own
// number, so its failures go through the overload with a code.
[[noreturn]] void FileFailed(const char* what, const std::string& path) {
  FileFailed(what, path, static_cast<unsigned long>(errno));
}

// A path as the file calls take it: under Windows in wide characters, so that a
// name in UTF-8 is written as it is meant; elsewhere the bytes as they stand.
#ifdef _WIN32
using PathText = std::wstring;
#define PATH_TEXT(text) L##text
#else
using PathText = std::string;
#define PATH_TEXT(text) text
#endif

// bytes in the given coding (code-page text is the ANSI code page's) as a path.
bool ToPathText(const std::string& bytes, NameCoding coding, PathText* out) {
#ifdef _WIN32
  out->clear();
  // MultiByteToWideChar reports failure for a length of zero, so empty text is answered before the
  // call.
  if (bytes.empty()) return true;
  UINT page = coding == NAME_UTF8 ? CP_UTF8 : CP_ACP;
  int length = static_cast<int>(bytes.size());
  // The first call only measures, the second converts. With MB_ERR_INVALID_CHARS malformed bytes
  // make the conversion fail instead of turning into substitute characters, which could name a
  // different file. As the length is given explicitly, the count includes no terminator.
  int wide = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (wide <= 0) return false;
  out->resize(static_cast<std::size_t>(wide));
  return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, &(*out)[0], wide) == wide;
#else
  (void)coding;
  *out = bytes;
  return true;
#endif
}

// A path in the code page, for showing it (a character it lacks becomes '?').
std::string ToCodePage(const PathText& path) {
#ifdef _WIN32
  // The result serves messages and shownPath only; the file calls keep using the wide path, so a
  // lost character never changes which file is touched. A failed conversion gives an empty string.
  int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0)
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), &out[0], length, nullptr, nullptr);
  return out;
#else
  return path;
#endif
}

// True when this call created the folder.
bool MakeFolder(const PathText& path) {
#ifdef _WIN32
  // A folder that already exists gives false as well, so false alone does not mean that the folder
  // is missing.
  return _wmkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0777) == 0;
#endif
}

int RemoveFile(const PathText& path) {
#ifdef _WIN32
  return _wremove(path.c_str());
#else
  return std::remove(path.c_str());
#endif
}

int RenameFile(const PathText& from, const PathText& to) {
#ifdef _WIN32
  return _wrename(from.c_str(), to.c_str());
#else
  return std::rename(from.c_str(), to.c_str());
#endif
}

// Creates every folder on the way to path (its last component is not created),
// recording in created those it made.
void MakeParents(const PathText& path, std::size_t from, std::vector<PathText>* created) {
  // With path "/tmp/a/b" and from 4, the separator at 4 makes "/tmp" and the one at 6 makes
  // "/tmp/a"; "b" is left to the caller. Parents are recorded before their children, an order that
  // RemoveEmpty relies on.
  for (std::size_t i = from; i < path.size(); ++i) {
    if (path[i] != static_cast<PathText::value_type>(kPathSeparator)) continue;
    PathText folder = path.substr(0, i);
    // Only folders this call made are recorded, so a later clean-up leaves those that were there
    // before. A failure is not reported here, since an existing folder is the usual cause.
    if (MakeFolder(folder) && created) created->push_back(folder);
  }
}

}  // namespace

// Where extracted bytes go.
class ZipReader::Sink {
 public:
  virtual ~Sink() = default;
  virtual void Put(const unsigned char* data, std::size_t count) = 0;
};

namespace {

// Appends to a vector owned by the caller, which must outlive the sink.
class MemorySink : public ZipReader::Sink {
 public:
  explicit MemorySink(std::vector<unsigned char>& out) : out_(out) {}
  void Put(const unsigned char* data, std::size_t count) override { out_.insert(out_.end(), data, data + count); }

 private:
  std::vector<unsigned char>& out_;
};

// Turns a refused write into an exception, which ends Extract at once. Both members are
// references, so the file and the path text must outlive the sink; the path serves only the error
// message.
class FileSink : public ZipReader::Sink {
 public:
  FileSink(OutputFile& file, const std::string& path) : file_(file), path_(path) {}
  void Put(const unsigned char* data, std::size_t count) override {
    if (!file_.Write(data, count)) FileFailed("cannot write", path_, file_.Error());
  }

 private:
  OutputFile& file_;
  const std::string& path_;
};

}  // namespace

ZipReader::~ZipReader() { Close(); }

// Returns the reader to its initial state and may be called repeatedly. The bytes behind memory_
// belong to the caller and are not freed. References obtained from GetEntry end here.
void ZipReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  memory_ = nullptr;
  fileSize_ = 0;
  directoryOffset_ = 0;
  entries_.clear();
}

void ZipReader::ReadAt(std::uint32_t offset, void* room, std::size_t count) {
  // The order of the two tests matters: once offset is known to be within the file, the
  // subtraction cannot wrap. With a file of 100 bytes and offset 90, a count of 10 passes and 11
  // is refused.
  if (offset > fileSize_ || count > fileSize_ - offset) Bad("archive is truncated");
  if (memory_) {
    if (count) std::memcpy(room, memory_ + offset, count);
    return;
  }
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(room, 1, count, file_) != count)
    Bad("archive cannot be read");
}

void ZipReader::Open(const char* path) {
  Close();
  file_ = std::fopen(path, "rb");
  if (!file_) FileFailed("cannot open", path);
  try {
    if (std::fseek(file_, 0, SEEK_END) != 0) Bad("archive cannot be read");
    long size = std::ftell(file_);
    // The bound of 2 GiB less one byte keeps each offset within a 32-bit long, which fseek takes,
    // and leaves headroom for the 32-bit sums in Extract.
    if (size < 0 || size > 0x7FFFFFFFL) Bad("archive too large");
    // ReadAt checks against fileSize_, so it must be set before the directory is read.
    fileSize_ = static_cast<std::uint32_t>(size);
    ReadDirectory();
  } catch (...) {
    Close();
    throw;
  }
}

void ZipReader::OpenMemory(const void* data, std::size_t size) {
  Close();
  if (!data) Bad("not a ZIP archive");
  if (size > 0x7FFFFFFFu) Bad("archive too large");
  // The data is borrowed, not copied. From here ReadAt takes its memory branch, because Close has
  // cleared file_ and set memory_ anew.
  memory_ = static_cast<const unsigned char*>(data);
  fileSize_ = static_cast<std::uint32_t>(size);
  try {
    ReadDirectory();
  } catch (...) {
    Close();
    throw;
  }
}

// Finds the end record, checks what it says about the central directory, then turns each directory
// record into a ZipEntry. It needs fileSize_ and one of file_ or memory_ set. On a failure the
// reader is closed, so no half-filled entry list remains.
void ZipReader::ReadDirectory() {
  try {
    if (fileSize_ < kEndSize) Bad("not a ZIP archive");

    // The end record: the last signature whose comment fits in the file.
    std::uint32_t tailSize = fileSize_ < kEndSize + 0xFFFF ? fileSize_ : static_cast<std::uint32_t>(kEndSize + 0xFFFF);
    // The archive comment has a 16-bit length, so the end record starts within the last 22 + 65535
    // = 65557 bytes; a shorter file is read whole.
    std::vector<unsigned char> tail(tailSize);
    ReadAt(fileSize_ - tailSize, tail.data(), tailSize);
    std::size_t found = tailSize;
    // Searches backwards, starting at tailSize - 22, the last place where a whole end record fits.
    // For a file of exactly 22 bytes i starts at 1 and the decrement in the test makes it 0. The
    // fit of the comment is checked too, since the signature's bytes may also turn up inside a
    // comment.
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
      if (Get32(&tail[i]) == kEndSignature && i + kEndSize + Get16(&tail[i + 20]) <= tailSize) {
        found = i;
        break;
      }
    }
    if (found == tailSize) Bad("not a ZIP archive");
    const unsigned char* end = &tail[found];
    std::uint32_t endOffset = fileSize_ - tailSize + static_cast<std::uint32_t>(found);
    // A ZIP64 locator is 20 bytes long and stands directly before the end record.
    if (found >= 20 && Get32(&tail[found - 20]) == kZip64LocatorSignature) Bad("ZIP64 archives are not supported");
    std::uint16_t disk = Get16(end + 4), directoryDisk = Get16(end + 6);
    std::uint16_t onDisk = Get16(end + 8), total = Get16(end + 10);
    std::uint32_t directorySize = Get32(end + 12), directoryOffset = Get32(end + 16);
    // In these fields all bits set means that the real value is in a ZIP64 record, so they must
    // not be taken as plain numbers.
    if (total == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
      Bad("ZIP64 archives are not supported");
    if (disk != 0 || directoryDisk != 0 || onDisk != total) Bad("multi-disk archives are not supported");
    if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset) Bad("central directory out of range");
    // Each record takes at least 46 bytes, so 3 entries need 138. This ties the count to the size
    // of the directory before room is reserved for the entries.
    if (static_cast<std::uint64_t>(total) * kCentralHeaderSize > directorySize) Bad("central directory too short");
    directoryOffset_ = directoryOffset;

    std::vector<unsigned char> directory(directorySize);
    if (directorySize) ReadAt(directoryOffset, directory.data(), directorySize);
    std::size_t at = 0;
    entries_.reserve(total);
    for (unsigned i = 0; i < total; ++i) {
      // at never exceeds directorySize, so this subtraction cannot wrap. The fixed part is checked
      // first, because the three lengths read from it decide how long the whole record is.
      if (directorySize - at < kCentralHeaderSize) Bad("central directory truncated");
      const unsigned char* h = &directory[at];
      if (Get32(h) != kCentralSignature) Bad("bad central directory record");
      std::size_t nameLength = Get16(h + 28), extraLength = Get16(h + 30), commentLength = Get16(h + 32);
      std::size_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
      if (directorySize - at < recordSize) Bad("central directory truncated");
      ZipEntry e;
      e.flags = Get16(h + 8);
      e.method = Get16(h + 10);
      e.dosTime = Get16(h + 12);
      e.dosDate = Get16(h + 14);
      e.crc = Get32(h + 16);
      e.compressedSize = Get32(h + 20);
      e.size = Get32(h + 24);
      e.localOffset = Get32(h + 42);
      if (Get16(h + 34) != 0) Bad("multi-disk archives are not supported");
      if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localOffset == 0xFFFFFFFF)
        Bad("ZIP64 entries are not supported");
      // Walks the extra fields, each a 16-bit tag and a 16-bit length followed by the data. Every
      // step advances at least 4 bytes, so the loop ends; a field whose length runs past the extra
      // data ends it as well.
      for (std::size_t x = 0; x + 4 <= extraLength;) {
        const unsigned char* field = h + kCentralHeaderSize + nameLength + x;
        if (Get16(field) == 0x0001) Bad("ZIP64 entries are not supported");
        x += 4 + Get16(field + 2);
      }
      e.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLength);
      // The name is later passed on as a C string, which would stop at the NUL and so stand for
      // another name than the one stored.
      if (e.name.find('\0') != std::string::npos) Bad("entry name holds a NUL");
      // Both kinds of slash at the end mark a folder.
      e.directory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
      // Besides refusing nonsense, this keeps localOffset below 2 GiB, so that adding header, name
      // and extra lengths to it in Extract cannot overflow 32 bits.
      if (e.localOffset >= directoryOffset_) Bad("entry out of range");
      entries_.push_back(std::move(e));
      at += recordSize;
    }
  } catch (...) {
    Close();
    throw;
  }
}

// The reference points into entries_ and holds until the reader is closed or opened again.
const ZipEntry& ZipReader::GetEntry(int index) const {
  if (index < 0 || index >= GetCount()) Bad("no such entry");
  return entries_[static_cast<std::size_t>(index)];
}

// Feeds one entry's bytes to sink in pieces of at most bufferSize. The size and CRC are judged
// only after the last piece, so a sink may already hold bad data when this throws; both callers
// then discard what was collected.
void ZipReader::Extract(int index, Sink& sink, unsigned bufferSize) {
  if (!IsOpen()) Bad("archive is not open");
  const ZipEntry& e = GetEntry(index);
  if (e.flags & (kFlagEncrypted | kFlagStrongEncryption)) Bad("encrypted entries are not supported");
  if (e.method != kMethodStored && e.method != kMethodDeflated) Bad("unsupported compression method");
  // Stored data is copied as it stands, so the sizes must agree; the stored branch below counts
  // only compressedSize and relies on this.
  if (e.method == kMethodStored && e.compressedSize != e.size) Bad("stored entry with two sizes");

  unsigned char local[kLocalHeaderSize];
  ReadAt(e.localOffset, local, sizeof local);
  if (Get32(local) != kLocalSignature) Bad("bad local header");
  // Only the name and extra lengths come from the local header, as its extra field may differ in
  // length from the one in the central directory. Sizes and CRC are taken from the directory,
  // since a local header may leave them zero when they follow the data.
  std::uint32_t dataOffset = e.localOffset + static_cast<std::uint32_t>(kLocalHeaderSize) + Get16(local + 26) + Get16(local + 28);
  // The data lies between its local header and the central directory.
  if (dataOffset > directoryOffset_ || e.compressedSize > directoryOffset_ - dataOffset) Bad("entry data out of range");

  if (bufferSize < 512) bufferSize = 512;
  std::vector<unsigned char> in(bufferSize), out(bufferSize);
  std::uint32_t left = e.compressedSize, produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint32_t at = dataOffset;
  // Reads the next compressed bytes into in and moves at and left together. want must not exceed
  // left or the buffer.
  auto readChunk = [&](std::size_t want) {
    ReadAt(at, in.data(), want);
    at += static_cast<std::uint32_t>(want);
    left -= static_cast<std::uint32_t>(want);
  };

  if (e.method == kMethodStored) {
    while (left) {
      std::size_t want = left < bufferSize ? left : bufferSize;
      readChunk(want);
      crc = crc32(crc, in.data(), static_cast<uInt>(want));
      sink.Put(in.data(), want);
    }
    produced = e.size;
  } else {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate: ZIP entries carry no zlib header or checksum, and
    // the CRC-32 is checked separately.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Bad("inflate cannot start");
    int status = Z_OK;
    try {
      while (status != Z_STREAM_END) {
        // New input is read only when zlib has used up the last piece, because the read overwrites
        // the buffer that next_in points into.
        if (z.avail_in == 0) {
          if (left == 0) Bad("deflated data is truncated");
          std::size_t want = left < bufferSize ? left : bufferSize;
          readChunk(want);
          z.next_in = in.data();
          z.avail_in = static_cast<uInt>(want);
        }
        z.next_out = out.data();
        z.avail_out = bufferSize;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) Bad("deflated data is damaged");
        std::size_t count = bufferSize - z.avail_out;
        // Checked before the bytes reach the sink, so it never receives more than the entry's
        // stated size. With size 100 and 60 produced, a piece of 40 passes and one of 41 is
        // refused.
        if (count > e.size - produced) Bad("entry larger than its stored size");
        produced += static_cast<std::uint32_t>(count);
        crc = crc32(crc, out.data(), static_cast<uInt>(count));
        sink.Put(out.data(), count);
      }
    } catch (...) {
      // zlib's state is freed by hand here, as an exception from ReadAt, Bad or the sink would
      // otherwise leak it.
      inflateEnd(&z);
      throw;
    }
    inflateEnd(&z);
  }
  if (produced != e.size) Bad("entry shorter than its stored size");
  if (static_cast<std::uint32_t>(crc) != e.crc) Bad("CRC-32 mismatch");
}

std::vector<unsigned char> ZipReader::ExtractToMemory(int index, std::size_t limit) {
  const ZipEntry& e = GetEntry(index);
  // Compared before the reserve, so the size stated in the archive cannot ask for more memory than
  // limit.
  if (e.size > limit) Bad("entry too large");
  std::vector<unsigned char> bytes;
  bytes.reserve(e.size);
  MemorySink sink(bytes);
  Extract(index, sink, 65535);
  return bytes;
}

// Works out the destination, makes its folders, extracts into a temporary file beside it and
// renames that once Extract has accepted size and CRC. Until then an existing file at the
// destination is untouched.
void ZipReader::ExtractToFolder(int index, const char* folder, unsigned bufferSize, char* shownPath,
                                std::size_t shownRoom, CreatedFolders* created) {
  const ZipEntry& e = GetEntry(index);
  const NameCoding coding = e.Coding();
  char room[1024];
  bool directory = false;
  if (!MakeEntryPath(folder, e.name.c_str(), room, sizeof room, &directory, coding)) Bad("unsafe entry name");
  // The room holds the folder's bytes (code page), then the stored path in its own coding.
  const std::size_t base = std::strlen(folder);
  // The two parts are converted separately, since the folder is code-page text while the name may
  // be UTF-8; one conversion over both would misread one of them.
  PathText path, relative;
  if (!ToPathText(std::string(room, base), NAME_CP949, &path) || !ToPathText(room + base, coding, &relative))
    Bad("entry name cannot be converted");
  const std::size_t folderLength = path.size();
  path += relative;
  const std::string shown = coding == NAME_UTF8 ? ToCodePage(path) : std::string(room);
  if (shownPath && shownRoom) {
    std::strncpy(shownPath, shown.c_str(), shownRoom - 1);
    // strncpy adds no NUL when the text fills the room, so the last byte is set explicitly.
    shownPath[shownRoom - 1] = 0;
  }
  std::vector<PathText>* made = created ? &created->paths_ : nullptr;
  // Starts at the end of the folder part, so separators inside the given folder itself create
  // nothing.
  MakeParents(path, folderLength, made);
  if (directory || e.directory) {
    if (MakeFolder(path) && made) made->push_back(path);
    return;
  }
  // Written beside the destination first, so a damaged entry never replaces a good file.
  PathText temporary = path + PATH_TEXT(".pdz~");
  OutputFile out;
  if (!out.Create(temporary)) FileFailed("cannot create", shown + ".pdz~", out.Error());
  try {
    FileSink sink(out, shown);
    Extract(index, sink, bufferSize);
  } catch (...) {
    // Closed before the removal, because Windows does not delete a file that is still held open
    // without delete sharing.
    out.Close();
    RemoveFile(temporary);
    throw;
  }
  // Every write was checked as it went; the close is too.
  if (!out.Close()) {
    RemoveFile(temporary);
    FileFailed("cannot write", shown, out.Error());
  }
  // The old file is removed first because a rename under Windows does not replace an existing one.
  // ENOENT just means there was nothing to replace.
  if (RemoveFile(path) != 0 && errno != ENOENT) {
    RemoveFile(temporary);
    FileFailed("cannot replace", shown);
  }
  if (RenameFile(temporary, path) != 0) {
    RemoveFile(temporary);
    FileFailed("cannot replace", shown);
  }
}

void CreatedFolders::RemoveEmpty() {
  // Goes backwards because parents were recorded before their children, and a parent can go only
  // after its children. The system refuses to remove a folder that still holds something; that
  // result is ignored, so such a folder stays.
  for (auto folder = paths_.rbegin(); folder != paths_.rend(); ++folder) {
#ifdef _WIN32
    _wrmdir(folder->c_str());
#else
    rmdir(folder->c_str());
#endif
  }
  paths_.clear();
}

// Does not finish the archive: the central directory is written by Close() alone, and without it
// the entries cannot be found.
ZipWriter::~ZipWriter() = default;

// Drops all state of an earlier archive, finished or not, so one writer can serve several archives
// in turn. offset_ must restart at 0, as the recorded positions count from the start of the file.
void ZipWriter::Create(const char* path) {
  file_.Close();
  inMemory_ = false;
  image_.clear();
  entries_.clear();
  offset_ = 0;
  if (!file_.Create(path)) FileFailed("cannot create", path, file_.Error());
}

void ZipWriter::CreateInMemory() {
  file_.Close();
  inMemory_ = true;
  image_.clear();
  entries_.clear();
  offset_ = 0;
}

std::vector<unsigned char> ZipWriter::TakeImage() {
  std::vector<unsigned char> out;
  // The swap moves the bytes out without copying and leaves image_ empty, so a second call returns
  // nothing.
  out.swap(image_);
  return out;
}

// Every archive byte passes through here, which keeps offset_ equal to the position of the next
// byte. AddDeflated and Close record positions from it, so writing past this method would make
// them wrong.
void ZipWriter::Write(const void* data, std::size_t count) {
  if (inMemory_) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    image_.insert(image_.end(), bytes, bytes + count);
    offset_ += static_cast<std::uint32_t>(count);
    return;
  }
  if (!file_.Write(data, count)) throw new CFileException("cannot write archive", file_.Error());
  offset_ += static_cast<std::uint32_t>(count);
}

ZipDeflater::ZipDeflater() {
  z_stream* z = new z_stream;
  // Zeroed allocator fields make zlib use its own default allocation.
  std::memset(z, 0, sizeof *z);
  if (deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    // The destructor does not run for an object whose constructor throws, so the stream is freed
    // here.
    delete z;
    throw new CZipException("deflate cannot start");
  }
  stream_ = z;
  crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

ZipDeflater::~ZipDeflater() {
  z_stream* z = static_cast<z_stream*>(stream_);
  deflateEnd(z);
  delete z;
}

// Deflates what was given, taking more room for the output as it fills.
void ZipDeflater::Run(int flush) {
  z_stream* z = static_cast<z_stream*>(stream_);
  for (;;) {
    // Keeps at least 4096 bytes free. The room grows from 0 to 65536, 131072 and 196608, then by
    // half its size each time, so large entries do not cause endless small copies.
    if (packed_.size() - used_ < 4096) packed_.resize(packed_.size() + std::max<std::size_t>(65536, packed_.size() / 2));
    // Set anew on each turn, because resize may have moved the buffer.
    z->next_out = packed_.data() + used_;
    z->avail_out = static_cast<uInt>(packed_.size() - used_);
    int status = deflate(z, flush);
    used_ = packed_.size() - z->avail_out;
    if (flush == Z_FINISH && status == Z_STREAM_END) return;
    // Z_BUF_ERROR only says that no progress was possible in this call and is not fatal; the loop
    // goes on or returns below.
    if (status != Z_OK && status != Z_BUF_ERROR) throw new CZipException("deflate failed");
    // Output room left over shows that deflate stopped for want of input, not of space. With
    // avail_out at 0 more output may be waiting, so the loop runs again.
    if (flush != Z_FINISH && z->avail_in == 0 && z->avail_out != 0) return;
  }
}

void ZipDeflater::Feed(const void* data, std::size_t size) {
  if (finished_) throw new CZipException("entry already finished");
  // size_ never passes 0x7FFFFFFF, so the subtraction cannot wrap. With 0x7FFFFFF0 bytes already
  // fed, 15 more are accepted and 16 are refused.
  if (size > 0x7FFFFFFFu - size_) throw new CZipException("entry cannot be stored");
  // An empty piece must leave the CRC as it is, but crc32 with a null pointer returns its start
  // value, so the call is not made.
  if (!size) return;
  z_stream* z = static_cast<z_stream*>(stream_);
  // zlib's field is not const, but deflate only reads the input. Run uses all of it up, so the
  // caller's buffer is needed only during this call.
  z->next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  z->avail_in = static_cast<uInt>(size);
  crc_ = static_cast<std::uint32_t>(crc32(crc_, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
  size_ += static_cast<std::uint32_t>(size);
  Run(Z_NO_FLUSH);
}

// Needed even when nothing was fed: an empty entry still has a short deflate stream that marks its
// end. Calling it again changes nothing.
void ZipDeflater::Finish() {
  if (finished_) return;
  z_stream* z = static_cast<z_stream*>(stream_);
  z->next_in = nullptr;
  z->avail_in = 0;
  Run(Z_FINISH);
  finished_ = true;
}

// The data is deflated completely before anything is written, so the local header can state the
// final CRC and sizes at once.
void ZipWriter::AddFile(const char* name, const void* data, std::size_t size) {
  if (size > 0x7FFFFFFF) throw new CZipException("entry cannot be stored");
  ZipDeflater deflater;
  deflater.Feed(data, size);
  deflater.Finish();
  AddDeflated(name, deflater);
}

void ZipWriter::AddDeflated(const char* name, const ZipDeflater& data) {
  std::size_t nameLength = std::strlen(name);
  // These checks come before the first write, so a refused entry leaves the archive unchanged. The
  // name length and the entry count must fit 16-bit fields.
  if (!Open()) throw new CZipException("archive is not created");
  if (nameLength == 0 || nameLength > 0xFFFF || entries_.size() >= 0xFFFF)
    throw new CZipException("entry cannot be stored");
  if (!data.Finished()) throw new CZipException("entry is not finished");
  const unsigned char* packed = data.packed_.data();
  std::size_t packedSize = data.used_;

  ZipEntry e;
  e.name = name;
  e.method = kMethodDeflated;
  e.crc = data.crc_;
  e.compressedSize = static_cast<std::uint32_t>(packedSize);
  e.size = data.size_;
  // Taken before the header is written, so it points at the start of this entry's local header.
  e.localOffset = offset_;

  std::time_t now = std::time(nullptr);
  std::tm* t = std::localtime(&now);
  // DOS time packs hours, minutes and seconds in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 |
  // 15 = 0x6DAF.
  unsigned dosTime = t ? (t->tm_hour << 11 | t->tm_min << 5 | t->tm_sec / 2) : 0;
  // DOS dates count years from 1980 and tm_year from 1900, hence the 80; months start at 1. The
  // fallback 0x21 is 1 << 5 | 1, the first day of January 1980, as a zero month or day would be no
  // valid date.
  unsigned dosDate = t && t->tm_year >= 80 ? ((t->tm_year - 80) << 9 | (t->tm_mon + 1) << 5 | t->tm_mday) : 0x21;
  // With bit 11 clear, ZipReader takes the name as code-page text, so the caller has to pass it in
  // that coding.
  e.flags = 0;
  std::string header;
  Put32(header, kLocalSignature);
  Put16(header, 20);
  Put16(header, e.flags);
  Put16(header, e.method);
  Put16(header, dosTime);
  Put16(header, dosDate);
  Put32(header, e.crc);
  Put32(header, e.compressedSize);
  Put32(header, e.size);
  Put16(header, static_cast<unsigned>(nameLength));
  Put16(header, 0);
  header += e.name;
  Write(header.data(), header.size());
  Write(packed, packedSize);
  e.dosTime = static_cast<std::uint16_t>(dosTime);
  e.dosDate = static_cast<std::uint16_t>(dosDate);
  // Listed only after both writes succeeded, so the central directory never names an entry whose
  // data was not fully taken.
  entries_.push_back(e);
}

void ZipWriter::Close() {
  if (!Open()) return;
  try {
    // Noted before the first record goes out; the directory's size is later the distance offset_
    // has moved. Three records with 5-byte names make 3 * (46 + 5) = 153 bytes.
    std::uint32_t directoryOffset = offset_;
    for (const ZipEntry& e : entries_) {
      std::string record;
      Put32(record, kCentralSignature);
      Put16(record, 20);  // made by: MS-DOS, version 2.0
      Put16(record, 20);
      Put16(record, 0);
      Put16(record, kMethodDeflated);
      Put16(record, e.dosTime);
      Put16(record, e.dosDate);
      Put32(record, e.crc);
      Put32(record, e.compressedSize);
      Put32(record, e.size);
      Put16(record, static_cast<unsigned>(e.name.size()));
      // The zeros from here are the extra length, comment length, disk number, internal attributes
      // and the 32-bit external attributes. They complete the 46 fixed bytes that ReadDirectory
      // expects before the name.
      Put16(record, 0);
      Put16(record, 0);
      Put16(record, 0);
      Put16(record, 0);
      Put32(record, 0);
      Put32(record, e.localOffset);
      record += e.name;
      Write(record.data(), record.size());
    }
    std::string end;
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    // The count for this disk and the total; the reader refuses an archive in which they differ.
    Put16(end, static_cast<unsigned>(entries_.size()));
    Put16(end, static_cast<unsigned>(entries_.size()));
    Put32(end, offset_ - directoryOffset);
    Put32(end, directoryOffset);
    Put16(end, 0);
    Write(end.data(), end.size());
  } catch (...) {
    // After a failure the writer counts as closed, so a further Close() does nothing and does not
    // append a second directory.
    file_.Close();
    inMemory_ = false;
    throw;
  }
  entries_.clear();
  if (inMemory_) {
    // Only the open state ends here; image_ keeps the finished bytes until TakeImage() or the next
    // archive.
    inMemory_ = false;
    return;
  }
  entries_.clear();
  // The close can still report a failed write, so the archive counts as written only when this
  // call succeeds.
  if (!file_.Close()) throw new CFileException("cannot write archive", file_.Error());
}
