// The reading side of the archive: the archive header at the start of a read
// pass, the checks applied to every block read, and the scan that hands each
// file header to the operation of the mode (listing, extraction, difference,
// inspection), recovering when the archive has lost its synchronisation.
//
// Reading one block: a block failing its checksum marks its file (flag 0x001)
// and counts a checksum error for the file and the run; otherwise its block
// sequence is compared with the expected one (flag 0x002 when they differ).
// When the file is finished, warnings 33 and 10 tell about it.  A file
// header naming no file is damaged: the scan resynchronises on the next one.
#pragma once

#include "vor/format/block_reader.h"
#include "vor/format/file_record.h"

namespace vor {

class ArchiveScan;

enum class StepVerdict {
  kHandle,          // hand the file to the operation
  kSkip,            // not selected: pass over its data
  kHandleAndStop,   // hand it over, then end the scan (header-information pass)
  kEndScan,         // end the scan now (every name has been met)
};

// The part of a read pass that is the mode's own.
class FileStep {
 public:
  virtual ~FileStep() = default;
  /// Selection, name matching and translation of the decoded record.
  virtual StepVerdict select(FileRecord& record) {
    (void)record;
    return StepVerdict::kHandle;
  }
  /// The mode's work on one file; it may read the file's data blocks with
  /// ArchiveScan::read_data_block().
  virtual void handle(FileRecord& record, ArchiveScan& scan) = 0;
};

enum class HeaderOutcome {
  kArchiveHeader,  // a "1234" block with a good checksum; the scan starts after it
  kOtherBlock,     // a good block of another kind; the scan starts with it
  kUnusable,       // the first block failed its checksum in every byte order
  kEmpty,          // no block at all
};

/// Checks one block read for `record` (checksum, then sequence); false when
/// its checksum fails.
bool check_block(const char* block, FileRecord& record);
/// Warnings 33 and 10 for a file whose blocks had problems.
void report_block_problems(const FileRecord& record);

class ArchiveScan {
 public:
  explicit ArchiveScan(BlockSource& source) : reader_(source) {}

  /// Reads and checks the archive header and takes over its archive time,
  /// media size, buffer size and archive id.  When the first block is not an
  /// archive header, warning 47 and the operator decides (unless -g or -Q V).
  HeaderOutcome read_archive_header();
  /// The first non-zero block found by read_archive_header() (its copy).
  const char* first_block() const { return first_block_.data(); }

  /// Runs the scan to the end-of-archive block, the end of the source or a
  /// step's stop.
  void scan(FileStep& step);

  /// The next block of the current file, checked against `record`; nullptr
  /// at the end of the source.
  const char* read_data_block(FileRecord& record);
  /// The header block of the file being handed over (a copy).
  const char* file_header() const { return header_.data(); }
  BlockReader& reader() { return reader_; }
  /// True when the scan stopped at an end-of-archive block.
  bool reached_end_block() const { return reached_end_block_; }

 private:
  HeaderOutcome take_first_block();
  bool detect_byte_order(char* block);
  void adopt_header_values(const char* block);
  bool confirm_missing_header(const char* block);
  const char* next_file_header();
  /// Warning 11, once until the next usable file header.
  void report_lost_synchronization();
  void report_truncation();

  BlockReader reader_;
  std::array<char, kBlockSize> first_block_{};
  std::array<char, kBlockSize> header_{};
  bool reached_end_block_ = false;
  bool resynchronizing_ = false;  // warning 11 given, no usable file header since
  int last_volume_ = 0;
};

}  // namespace vor
