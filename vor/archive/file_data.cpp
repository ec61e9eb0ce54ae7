#include "vor/archive/file_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/select/file_selection.h"
#include "vor/archive/progress_display.h"
#include "vor/archive/restore_attributes.h"
#include "vor/base/file_creation.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// Plain data is gathered into writes of this many bytes (36 data blocks).
constexpr std::size_t kWriteGathering = 36 * kDataBytesPerBlock;
constexpr std::size_t kFileProgressWidth = 40;
constexpr std::size_t kRawProgressWidth = 53;
// A raw chunk beyond this is taken as damage, not as a device's read size.
constexpr unsigned long kLargestRawChunk = 16UL << 20;

// Writes to one open file, remembering the first failure: after a failed or
// short write nothing more is written.
class DataSink {
 public:
  DataSink(int fd, const std::string& path) : fd_(fd), path_(path) {}

  void write(const char* data, std::size_t length) {
    if (failed_ || length == 0) return;
    ssize_t done = 0;
    do {
      done = system_calls.write(fd_, data, length);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
      report_message(40, path_);
      failed_ = true;
    } else if (static_cast<std::size_t>(done) < length) {
      report_message(19, path_);
      failed_ = true;
    }
  }
  void close() {
    if (system_calls.close(fd_) != 0) report_message(17, path_);
  }

 private:
  int fd_;
  const std::string& path_;
  bool failed_ = false;
};

bool is_compressed(const FileRecord& record) {
  return (record.flags & (kFlagCompressed | kFlagCompressedAlternate)) != 0;
}

int create_target(const FileRecord& record, const std::string& target) {
  if ((record.status.mode & S_IFMT) == kContiguousType) return create_contiguous(target, 0600);
  return system_calls.open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

// Copies the first `wanted` bytes of the data blocks of `record` into
// `sink`, `piece` bytes at a time.
void copy_data_blocks(FileRecord& record, ArchiveScan& scan, unsigned long wanted, DataSink& sink,
                      std::size_t piece, ProgressDisplay& progress) {
  std::vector<char> gathered;
  gathered.reserve(piece);
  unsigned long left = wanted;
  while (left > 0) {
    const char* block = scan.read_data_block(record);
    if (block == nullptr) break;
    std::size_t length = std::min<unsigned long>(left, kDataBytesPerBlock);
    const char* data = block + kDataField.offset;
    while (length > 0) {
      std::size_t take = std::min(length, piece - gathered.size());
      gathered.insert(gathered.end(), data, data + take);
      data += take;
      length -= take;
      left -= take;
      if (gathered.size() == piece) {
        sink.write(gathered.data(), gathered.size());
        gathered.clear();
      }
    }
    progress.update(left);
  }
  sink.write(gathered.data(), gathered.size());
}

// A device's stored size is where its archived stretch ends: the data
// blocks hold the bytes from the raw start up to there, then padding that
// must not reach the device.
unsigned long raw_bytes_archived(const FileRecord& record) {
  return record.stored_size > record.raw_start ? record.stored_size - record.raw_start : 0;
}

// Writes the data of `record` into `fd` (open on `target`), closes it and
// sets the attributes of `target`.  Messages name the file by its path, not
// by a temporary name it may be written under.
void fill_file(FileRecord& record, const std::string& target, int fd, ArchiveScan& scan) {
  DataSink sink(fd, record.path);
  if (is_compressed(record)) {
    long written = restore_compressed_data(record, fd, scan);
    if (written >= 0 && written < static_cast<long>(record.status.size)) report_message(19, record.path);
  } else if (record.flags & kFlagDataInHeader) {
    std::size_t length = 0;
    const char* data = small_file_data(scan.file_header(), record, &length);
    sink.write(data, std::min<std::size_t>(length, record.stored_size));
  } else {
    bool shown = run_options().progress && record.stored_size >= kProgressThreshold;
    ProgressDisplay progress("File Bytes Remaining: ", record.stored_size, shown,
                             ProgressDisplay::backspace_eraser(kFileProgressWidth));
    copy_data_blocks(record, scan, record.stored_size, sink, kWriteGathering, progress);
  }
  sink.close();
  set_attributes_on(target, record);
}

}  // namespace

bool write_file_data(FileRecord& record, const std::string& target, ArchiveScan& scan) {
  int fd = create_target(record, target);
  if (fd < 0) {
    report_message(16, target);
    return false;
  }
  fill_file(record, target, fd, scan);
  return true;
}

NewFileData write_new_file_data(FileRecord& record, const std::string& target, ArchiveScan& scan) {
  int fd = -1;
  if ((record.status.mode & S_IFMT) == kContiguousType) {
    struct stat status{};
    if (system_calls.lstat(target.c_str(), &status) == 0) return NewFileData::kNameTaken;
    fd = create_target(record, target);
  } else {
    fd = system_calls.open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) return NewFileData::kNameTaken;
  }
  if (fd < 0) {
    report_message(16, target);
    return NewFileData::kNotCreated;
  }
  fill_file(record, target, fd, scan);
  return NewFileData::kWritten;
}

namespace {

// Opens the device of a raw entry for writing.  The open never waits (a FIFO
// without a reader fails at once) and a FIFO or socket is refused, so that a
// raw entry can neither hang the run nor feed a reader.  -1 (errno set) when
// it cannot be opened.
int open_raw_device(const std::string& path) {
  int fd = system_calls.open(path.c_str(), O_WRONLY | O_NONBLOCK, 0);
  if (fd < 0) return -1;
  struct stat status{};
  int failure = 0;
  if (system_calls.fstat(fd, &status) != 0) failure = errno;
  else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) failure = ENODEV;
  else {
    int flags = system_calls.fcntl(fd, F_GETFL, 0);
    if (flags < 0 || system_calls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) failure = errno;
  }
  if (failure == 0) return fd;
  system_calls.close(fd);
  errno = failure;
  return -1;
}

}  // namespace

void restore_raw_device(FileRecord& record, ArchiveScan& scan) {
  int fd = open_raw_device(record.path);
  if (fd < 0) {
    report_message(16, record.path);
    return;
  }
  DataSink sink(fd, record.path);
  long chunk = static_cast<long>(record.raw_chunk);
  if (chunk <= 0 || record.raw_chunk > kLargestRawChunk) {
    report_message(176, static_cast<int>(record.raw_chunk), record.path);
  } else if (system_calls.lseek(fd, static_cast<off_t>(record.raw_start), SEEK_SET) < 0) {
    report_message(38, record.path);
  } else {
    unsigned long archived = raw_bytes_archived(record);
    bool shown = run_options().progress && archived >= kProgressThreshold;
    ProgressDisplay progress("File Bytes Remaining: ", archived, shown,
                             ProgressDisplay::return_eraser(kRawProgressWidth));
    copy_data_blocks(record, scan, archived, sink, static_cast<std::size_t>(chunk), progress);
  }
  sink.close();
}

}  // namespace vor
