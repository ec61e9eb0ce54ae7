// Helpers for the archive tests and the fuzz target: archives composed in
// memory, a block source that hands them over in awkward chunks, a file step
// that records what the scan handed over, and capture of the diagnostic
// stream.  Not part of the program.
#pragma once

#include <array>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "vor/format/archive_scan.h"
#include "vor/format/block_format.h"
#include "vor/format/file_record.h"

namespace vor {

// A fresh run configuration for one test: test mode off, checksums on, no
// interaction, limits high, nothing learned from an earlier archive.
void reset_run_for_test();

// One file to put into a test archive.
struct TestFile {
  std::string path;
  unsigned mode = 0100644;
  std::string data;
  std::string link_name;
  unsigned long flags = 0;
  time_t mtime = 0x5e000000;
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t rdev = 0;
  // With kFlagCompressed: `data` is the compressed stream of this many bytes.
  unsigned long uncompressed_size = 0;
};

using BlockBytes = std::array<char, kBlockSize>;

// Composes archives block by block as creation would, stamping every block.
class ArchiveBuilder {
 public:
  void add_archive_header();
  // Adds a file header and its data (in the header when it fits).
  void add_file(const TestFile& file);
  // The same for a record whose status, flags and names are set as wanted;
  // the stored size is settled here (a compressed record brings its
  // compressed size, a raw device's size is the data's).
  void add_record(FileRecord record, const std::string& data);
  void add_end();
  // The whole archive: header, the files, the end block.
  static ArchiveBuilder with_files(const std::vector<TestFile>& files);

  std::string bytes() const;
  std::vector<BlockBytes>& blocks() { return blocks_; }

 private:
  void append(const BlockBytes& block);
  std::vector<BlockBytes> blocks_;
  long file_number_ = 0;
};

// Writes the archive of `files` (header, files, end block, zeros up to a
// whole buffer of 20480 bytes) to `path`, composed with a fresh run
// configuration; false when the file cannot be written.
bool write_test_archive(const std::string& path, const std::vector<TestFile>& files);

// Hands over bytes in chunks whose sizes cycle through `chunks` (all at
// once when empty).
class MemorySource : public BlockSource {
 public:
  explicit MemorySource(std::string bytes, std::vector<std::size_t> chunks = {})
      : bytes_(std::move(bytes)), chunks_(std::move(chunks)) {}
  std::size_t read_bytes(char* buffer, std::size_t size) override;
  bool reload() override;
  void zero_blocks_skipped(long count) override { zero_blocks += count; }
  void change_buffer_size(unsigned bytes) override { buffer_size_asked = bytes; }

  long zero_blocks = 0;
  unsigned buffer_size_asked = 0;
  int reloads = 0;
  std::string after_reload;  // what the medium holds after a reload ("" = the same)

 private:
  std::string bytes_;
  std::vector<std::size_t> chunks_;
  std::size_t position_ = 0;
  std::size_t next_chunk_ = 0;
};

// Records every file the scan hands over and reads its data blocks.
class RecordingStep : public FileStep {
 public:
  void handle(FileRecord& record, ArchiveScan& scan) override;
  std::vector<FileRecord> files;
  std::vector<std::string> contents;
};

// Runs the archive header read and the scan over `bytes`.
RecordingStep scan_bytes(const std::string& bytes, std::vector<std::size_t> chunks = {});

class OutputCapture;

// Sends the diagnostic and listing streams into a temporary directory while
// alive (the shared output capture of the unit tests).
class DiagnosticCapture {
 public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
  std::vector<std::string> lines() const;
  std::vector<std::string> listing() const;

 private:
  std::string dir_;
  std::unique_ptr<OutputCapture> capture_;
};

}  // namespace vor
