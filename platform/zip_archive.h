// The ZIP layer over zlib: a reader and a small writer. Stored and deflated
// entries; encrypted entries and ZIP64 archives are refused. Failures are thrown
// as CZipException* (the archive) or CFileException* (a file), which the caller
// catches and Delete()s.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/output_file.h"
#include "platform/windows_name.h"

struct ZipEntry {
  std::string name;  // the stored name, bytes as they stand
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::uint32_t localOffset = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  bool directory = false;
  // Bit 11 of the flags: the name is UTF-8; otherwise it is code-page (949) text.
  NameCoding Coding() const { return (flags & 0x0800) ? NAME_UTF8 : NAME_CP949; }
};

// The folders that extractions created, so that a failed install can take them
// away again.
class CreatedFolders {
 public:
  // Removes every recorded folder that is empty, the deepest first, and forgets them.
  void RemoveEmpty();
  std::size_t Count() const { return paths_.size(); }

 private:
  friend class ZipReader;
#ifdef _WIN32
  std::vector<std::wstring> paths_;
#else
  std::vector<std::string> paths_;
#endif
};

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens an archive file read-only and reads its central directory.
  void Open(const char* path);
  // Opens an archive held in memory; the bytes must stay in place until Close.
  void OpenMemory(const void* data, std::size_t size);
  void Close();
  bool IsOpen() const { return file_ != nullptr || memory_ != nullptr; }

  int GetCount() const { return static_cast<int>(entries_.size()); }
  const ZipEntry& GetEntry(int index) const;

  // Extracts an entry under folder at its stored path (see MakeEntryPath; a name
  // flagged as UTF-8 is read as UTF-8, others as code page 949): missing folders
  // are created (and recorded in created, when given), an existing file is
  // replaced once the entry has been written and checked, a directory entry only
  // creates the directory. Under Windows the files are made with the wide-character
  // calls. The destination path, in the code page, is copied into shownPath (at
  // most shownRoom - 1 bytes and a NUL) before anything is written.
  void ExtractToFolder(int index, const char* folder, unsigned bufferSize = 65535,
                       char* shownPath = nullptr, std::size_t shownRoom = 0,
                       CreatedFolders* created = nullptr);
  // The entry's bytes; refused when the entry is larger than limit.
  std::vector<unsigned char> ExtractToMemory(int index, std::size_t limit);

  class Sink;  // where extracted bytes go

 private:
  void Extract(int index, Sink& sink, unsigned bufferSize);
  void ReadAt(std::uint32_t offset, void* room, std::size_t count);
  void ReadDirectory();

  std::FILE* file_ = nullptr;
  const unsigned char* memory_ = nullptr;
  std::uint32_t fileSize_ = 0;
  std::uint32_t directoryOffset_ = 0;
  std::vector<ZipEntry> entries_;
};

// Deflates one entry's data given in pieces, as ZipWriter::AddFile does: however
// the data is cut, the deflated bytes are those AddFile makes of the whole. Failures
// are thrown as CZipException*.
class ZipDeflater {
 public:
  ZipDeflater();
  ~ZipDeflater();
  ZipDeflater(const ZipDeflater&) = delete;
  ZipDeflater& operator=(const ZipDeflater&) = delete;

  void Feed(const void* data, std::size_t size);
  // Ends the data; nothing may be fed after it.
  void Finish();
  bool Finished() const { return finished_; }
  std::uint32_t Size() const { return size_; }

 private:
  friend class ZipWriter;
  void Run(int flush);

  void* stream_ = nullptr;  // zlib's z_stream
  std::vector<unsigned char> packed_;
  std::size_t used_ = 0;
  std::uint32_t crc_ = 0;
  std::uint32_t size_ = 0;
  bool finished_ = false;
};

class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Creates (replaces) the archive file.
  void Create(const char* path);
  // Creates the archive in memory instead: no file is written; after Close()
  // TakeImage() hands over the archive's bytes.
  void CreateInMemory();
  std::vector<unsigned char> TakeImage();
  // Adds one deflated file with the given stored name.
  void AddFile(const char* name, const void* data, std::size_t size);
  // Adds an entry whose data a finished deflater holds.
  void AddDeflated(const char* name, const ZipDeflater& data);
  // Writes the central directory and closes the file.
  void Close();

 private:
  void Write(const void* data, std::size_t count);

  bool Open() const { return file_.IsOpen() || inMemory_; }

  OutputFile file_;  // every write checked
  bool inMemory_ = false;
  std::vector<unsigned char> image_;
  std::uint32_t offset_ = 0;
  std::vector<ZipEntry> entries_;
};
