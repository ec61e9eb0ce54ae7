/*
 * Provides the test scaffolding. reset_run_for_test fixes the global run state to known values.
 * ArchiveBuilder assembles stamped blocks in memory: an archive header, then each file's header
 * and data blocks, then an end block. write_test_archive pads those blocks to whole buffers on
 * disk. MemorySource feeds bytes to ArchiveScan in chosen chunk sizes, and RecordingStep collects
 * each file's record and contents as the scan reaches it. DiagnosticCapture redirects output into
 * a temporary directory while it lives.
 */
#include "vor/format/test_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vor/format/archive_header.h"
#include "vor/format/file_header.h"
#include "vor/base/base_state.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {

void reset_run_for_test() {
  int listing_fd = run_config.options.listing_fd;  // a capture may hold it
  reset_base_state();
  run_config.options.listing_fd = listing_fd;
  run_config.options.invocation_name = "vor";
  run_state().no_interaction = true;
  run_state().buffer_size = 20480;
  run_state().archive = "/tmp/archive.vor";
  run_config.options.pid = 0x12345;
  run_config.options.start_time = 0x5f000000;
  run_state().archive_time = 0x5f000000;
  run_config.options.real_uid = 1000;
  run_config.options.real_gid = 100;
  run_config.options.command_line = "vor -c -f /tmp/archive.vor .";
  // The archive id is derived from the fixed time and pid, so it is the same in every run.
  run_state().archive_id = form_archive_id(run_state().archive_time, run_config.options.pid);
  // Limits this high keep the warning and error counts from ending a test run early.
  global_params.VORMAXWARNINGS = 1000000;
  global_params.VORMAXERRORS = 1000000;
  reset_reading_state();
}

void ArchiveBuilder::append(const BlockBytes& block) {
  BlockBytes stamped = block;
  // Only the first block of the archive receives the label.
  if (blocks_.empty()) place_label(stamped.data());
  stamp_block(stamped.data(), 0);
  blocks_.push_back(stamped);
}

void ArchiveBuilder::add_archive_header() {
  BlockBytes block{};
  compose_archive_header(block.data());
  append(block);
}

void ArchiveBuilder::add_file(const TestFile& file) {
  FileRecord record;
  record.path = file.path;
  record.link_name = file.link_name;
  record.status.mode = file.mode;
  record.status.size = file.data.size();
  record.status.nlink = 1;
  record.status.mtime = file.mtime;
  record.status.atime = file.mtime;
  record.status.uid = file.uid;
  record.status.gid = file.gid;
  record.status.rdev = file.rdev;
  record.flags = file.flags;
  // For a compressed file, `data` holds the compressed bytes, while the status size carries the
  // uncompressed length.
  if (file.flags & kFlagCompressed) {
    record.status.size = static_cast<off_t>(file.uncompressed_size);
    record.compressed_size = file.data.size();
    record.compression_bits = 16;
  }
  add_record(record, file.data);
}

void ArchiveBuilder::add_record(FileRecord record, const std::string& data) {
  // Records that form_names does not store are skipped without a block.
  if (form_names(record) != NamesResult::kStored) return;
  settle_stored_size(record, data.size());
  record.file_number = ++file_number_;
  record.block_sequence = 0;
  // Only regular files without a link name carry their bytes; hard links and other types write a
  // header alone.
  bool regular_data = S_ISREG(record.status.mode) && record.link_name.empty();
  if (regular_data && small_file_fits(record))
    store_small_file_data(record, data.data(), data.size());
  BlockBytes block{};
  // The header's address is its index among the blocks built so far.
  long address = static_cast<long>(blocks_.size());
  compose_file_header(block.data(), record, address);
  append(block);
  bool has_data_blocks = regular_data || (record.flags & kFlagRawDevice);
  // Data already placed in the header, or a file type with no data, needs no data blocks.
  if (!has_data_blocks || (record.flags & kFlagDataInHeader)) return;
  // Each block takes at most kDataBytesPerBlock bytes, with sequence numbers counting from 1.
  // Empty data gives no data blocks.
  for (std::size_t done = 0; done < data.size(); done += kDataBytesPerBlock) {
    ++record.block_sequence;
    std::size_t length = std::min(kDataBytesPerBlock, data.size() - done);
    compose_data_block(block.data(), record, static_cast<long>(blocks_.size()),
                       data.data() + done, length);
    append(block);
  }
}

void ArchiveBuilder::add_end() {
  BlockBytes block{};
  compose_end_block(block.data(), static_cast<long>(blocks_.size()));
  append(block);
}

ArchiveBuilder ArchiveBuilder::with_files(const std::vector<TestFile>& files) {
  ArchiveBuilder builder;
  builder.add_archive_header();
  for (const TestFile& file : files) builder.add_file(file);
  builder.add_end();
  return builder;
}

bool write_test_archive(const std::string& path, const std::vector<TestFile>& files) {
  reset_run_for_test();
  std::string bytes = ArchiveBuilder::with_files(files).bytes();
  // Whole buffers, as creation writes them.
  std::size_t buffer = run_state().buffer_size;
  // The size is rounded up to a whole number of buffers. With the 20480-byte buffer, 25000 bytes
  // become 40960.
  bytes.resize((bytes.size() + buffer - 1) / buffer * buffer, '\0');
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure, and so does an error when closing.
  bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && written;
}

std::string ArchiveBuilder::bytes() const {
  std::string all;
  for (const BlockBytes& block : blocks_) all.append(block.data(), block.size());
  return all;
}

std::size_t MemorySource::read_bytes(char* buffer, std::size_t size) {
  std::size_t chunk = size;
  // Chunk sizes are used in turn and repeat. A zero entry reads one byte, so every read still
  // moves forward.
  if (!chunks_.empty()) chunk = std::max<std::size_t>(1, chunks_[next_chunk_++ % chunks_.size()]);
  // Reads never run past the end. Once everything is served, read_bytes returns 0.
  std::size_t length = std::min({size, chunk, bytes_.size() - position_});
  std::memcpy(buffer, bytes_.data() + position_, length);
  position_ += length;
  return length;
}

bool MemorySource::reload() {
  ++reloads;
  // A reload may swap in new content, and reading starts again from the beginning.
  if (!after_reload.empty()) bytes_ = after_reload;
  position_ = 0;
  return true;
}

void RecordingStep::handle(FileRecord& record, ArchiveScan& scan) {
  std::string data;
  const char* header = scan.file_header();
  // Small files are taken from the header block; others are taken from their data blocks.
  if (record.flags & kFlagDataInHeader) {
    std::size_t length = 0;
    const char* start = small_file_data(header, record, &length);
    data.assign(start, length);
  } else {
    long blocks = data_blocks_of(record);
    for (long i = 0; i < blocks; ++i) {
      const char* block = scan.read_data_block(record);
      // A missing block ends the file with the data gathered so far.
      if (block == nullptr) break;
      // Only the bytes still owed are appended, so the padding of the last block is left out.
      std::size_t left = record.stored_size - data.size();
      data.append(block + kDataField.offset, std::min(left, kDataBytesPerBlock));
    }
  }
  files.push_back(record);
  contents.push_back(data);
}

RecordingStep scan_bytes(const std::string& bytes, std::vector<std::size_t> chunks) {
  MemorySource source(bytes, std::move(chunks));
  ArchiveScan scan(source);
  RecordingStep step;
  // An empty archive yields a step with no files.
  if (scan.read_archive_header() != HeaderOutcome::kEmpty) scan.scan(step);
  return step;
}

DiagnosticCapture::DiagnosticCapture() {
  char dir_template[] = "/tmp/vordiag.XXXXXX";
  dir_ = mkdtemp(dir_template);
  capture_ = std::make_unique<OutputCapture>(dir_);
}

DiagnosticCapture::~DiagnosticCapture() {
  // The capture is released before its files and directory are removed.
  capture_.reset();
  for (const char* name : {"/stderr", "/stdout"}) unlink((dir_ + name).c_str());
  rmdir(dir_.c_str());
}

std::vector<std::string> DiagnosticCapture::lines() const { return capture_->diagnostics(); }
std::vector<std::string> DiagnosticCapture::listing() const { return capture_->listing(); }

}  // namespace vor
