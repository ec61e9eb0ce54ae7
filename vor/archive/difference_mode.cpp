#include "vor/archive/difference_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "vor/archive/activity_line.h"
#include "vor/format/block_format.h"
#include "vor/archive/compressed_blocks.h"
#include "vor/format/file_header.h"
#include "vor/archive/read_pass.h"
#include "vor/compress/lzw_modes.h"
#include "vor/compress/lzw_operations.h"
#include "vor/base/access_checks.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/base/operator_replies.h"

namespace vor {
namespace {

// Numbers as a file header holds them: 32 bits.
bool header_values_differ(unsigned long archived, unsigned long disk) {
  return static_cast<std::uint32_t>(archived) != static_cast<std::uint32_t>(disk);
}

bool is_device(mode_t mode) { return S_ISBLK(mode) || S_ISCHR(mode); }

bool is_compressed(const FileRecord& record) {
  return (record.flags & (kFlagCompressed | kFlagCompressedAlternate)) != 0;
}

// What comparing a file's contents came to.
enum class Contents { kSame, kDifferent, kNotCompared };

// Reads up to `count` bytes, going on after partial reads; -1 on failure.
ssize_t read_piece(int fd, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = system_calls.read(fd, buffer + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// The archived data of a plain (not compressed) file, piece by piece: from
// the header's extension area for a small file, else one data block each.
class ArchivedPieces {
 public:
  ArchivedPieces(FileRecord& record, ArchiveScan& scan) : record_(record), scan_(scan) {
    if (record.flags & kFlagDataInHeader) small_data_ = small_file_data(scan.file_header(), record, &small_length_);
  }
  /// The next `length` bytes (at most 1792), or nullptr when the archive
  /// holds no more.
  const char* next(std::size_t length) {
    if (small_data_ != nullptr) {
      if (small_offset_ + length > small_length_) return nullptr;
      const char* piece = small_data_ + small_offset_;
      small_offset_ += length;
      return piece;
    }
    const char* block = scan_.read_data_block(record_);
    return block == nullptr ? nullptr : block + kDataField.offset;
  }

 private:
  FileRecord& record_;
  ArchiveScan& scan_;
  const char* small_data_ = nullptr;
  std::size_t small_length_ = 0;
  std::size_t small_offset_ = 0;
};

// Compares the open disk file with the archived data, 1792 bytes at a time,
// stopping at the first difference.  A read error is error 18.
Contents compare_plain_data(FileRecord& record, int fd, ArchiveScan& scan) {
  ArchivedPieces archived(record, scan);
  std::array<char, kDataBytesPerBlock> disk{};
  unsigned long left = static_cast<unsigned long>(record.status.size);
  while (left > 0) {
    std::size_t length = std::min<unsigned long>(left, kDataBytesPerBlock);
    ssize_t got = read_piece(fd, disk.data(), length);
    if (got < 0) {
      report_message(18, record.path);
      return Contents::kNotCompared;
    }
    // A file that shrank since its status was taken, or an archive that ends
    // before the file's data does, is not the same.
    const char* piece = archived.next(length);
    if (static_cast<std::size_t>(got) < length || piece == nullptr) return Contents::kDifferent;
    if (std::memcmp(disk.data(), piece, length) != 0) return Contents::kDifferent;
    left -= length;
  }
  return Contents::kSame;
}

Contents compare_compressed_data(FileRecord& record, int fd, ArchiveScan& scan) {
  CompressedBlocks blocks(record, scan);
  LzwFile file = lzw_file_of(record, fd);
  if (lzw_compare(file, fd)) return Contents::kDifferent;
  // The decompressor reads the disk file as far as its output goes: a stream
  // that ends early has not given the whole file.
  off_t compared = system_calls.lseek(fd, 0, SEEK_CUR);
  return compared == record.status.size ? Contents::kSame : Contents::kDifferent;
}

// -a: the disk file's access and modification times as they were before it
// was read.
void put_back_times(const std::string& path, const FileStatus& disk) {
  if (run_options().reset_atime_level == 0) return;
  struct utimbuf times {};
  times.actime = disk.atime;
  times.modtime = disk.mtime;
  system_calls.utime(path.c_str(), &times);
}

// The contents of a regular file without link name.
Contents compare_contents(FileRecord& record, const FileStatus& disk, ArchiveScan& scan) {
  if (!check_access(record.path, kMayRead, true)) return Contents::kNotCompared;
  if (record.status.size != disk.size) return Contents::kDifferent;
  // Something else than a file stands under the name now: nothing to read.
  if (!S_ISREG(disk.mode)) return Contents::kDifferent;
  int fd = system_calls.open(record.path.c_str(), O_RDONLY | O_NOCTTY, 0);
  if (fd < 0) {
    report_message(16, record.path);
    return Contents::kNotCompared;
  }
  Contents contents = is_compressed(record) ? compare_compressed_data(record, fd, scan)
                                            : compare_plain_data(record, fd, scan);
  if (system_calls.close(fd) != 0) report_message(17, record.path);
  put_back_times(record.path, disk);
  return contents;
}

// With -Q L creation archives a symbolic link to a regular file as that
// file; such a link on disk is compared by what it leads to.
bool archived_as_link_target(const FileRecord& record, const FileStatus& disk) {
  return run_options().quirk[static_cast<unsigned char>('L')] && S_ISLNK(disk.mode) &&
         S_ISREG(record.status.mode) && record.link_name.empty();
}

bool compares_contents(const FileRecord& record) {
  return S_ISREG(record.status.mode) && record.link_name.empty();
}

// Compares the file with its namesake on disk and reports what differs; true
// when the file counts as differing: something differs, the disk file is
// missing, or its contents could not be read.  A disk file whose status
// cannot be taken is reported and not counted.
bool file_differs(FileRecord& record, ArchiveScan& scan) {
  if (!check_access(record.path, kExists, true)) return true;
  FileStatus disk;
  std::string disk_link;
  if (!read_link_status(record.path, &disk, &disk_link, true)) return false;
  if (archived_as_link_target(record, disk) && target_status(record.path, &disk)) disk_link.clear();
  unsigned differences = compare_attributes(record, disk, disk_link, run_options().diff_level);
  Contents contents = compares_contents(record) ? compare_contents(record, disk, scan) : Contents::kSame;
  if (contents == Contents::kDifferent) differences |= kDiffContents;
  report_differences(record.path, differences);
  return differences != 0 || contents == Contents::kNotCompared;
}

}  // namespace

unsigned compare_attributes(const FileRecord& archived, const FileStatus& disk,
                            const std::string& disk_link, int level) {
  const FileStatus& a = archived.status;
  const mode_t type = a.mode & S_IFMT;
  const bool regular = S_ISREG(a.mode);
  const bool directory = S_ISDIR(a.mode);
  const bool symlink = S_ISLNK(a.mode);
  unsigned differences = 0;
  auto note = [&](bool differ, unsigned bit) {
    if (differ) differences |= bit;
  };
  if (level >= 2) note((a.mode & 0xffff) != (disk.mode & 0xffff), kDiffMode);
  if (level >= 4) {
    note(header_values_differ(a.inode, disk.inode), kDiffInode);
    note(header_values_differ(a.device, disk.device), kDiffHostDevice);
  }
  if (level >= 3 && is_device(type)) note(encode_rdev(a.rdev) != encode_rdev(disk.rdev), kDiffDeviceNumber);
  if (level >= 2 && symlink) note(archived.link_name != disk_link, kDiffSymlink);
  if (!symlink && level >= (directory ? 3 : 2)) note(header_values_differ(a.nlink, disk.nlink), kDiffLinkCount);
  if (level >= 2) {
    note(a.uid != disk.uid, kDiffUid);
    note(a.gid != disk.gid, kDiffGid);
  }
  if (regular ? level >= 1 : !directory && !symlink && level >= 4)
    note(a.size != disk.size, kDiffSize);
  if (level >= (regular ? 2 : 4))
    note(header_values_differ(static_cast<unsigned long>(a.mtime), static_cast<unsigned long>(disk.mtime)),
         kDiffModificationTime);
  return differences;
}

void report_differences(const std::string& path, unsigned differences) {
  if (differences == 0) return;
  if (run_options().verbosity >= 1) {
    for (const DifferenceName& name : kDifferenceNames) {
      if (!(differences & name.bit)) continue;
      put_text("\"%s\": %s different", path, name.long_name);
      end_line();
    }
    return;
  }
  put_text("\"%s\":", path);
  for (const DifferenceName& name : kDifferenceNames)
    if (differences & name.bit) put_text(" %s", name.short_name);
  end_line();
}

StepVerdict DifferenceStep::select(FileRecord& record) {
  if (record.flags & kFlagCatalog) return StepVerdict::kSkip;
  StepVerdict verdict = SelectedFileStep::select(record);
  // Names from standard input skip the selection test, which otherwise
  // confirms each file with -w: the comparison asks here instead.
  if (verdict == StepVerdict::kHandle && run_options().file_list_from_stdin && run_state().confirm &&
      !confirm_action("d", record.path))
    return StepVerdict::kSkip;
  return verdict;
}

void DifferenceStep::handle(FileRecord& record, ArchiveScan& scan) {
  count_file(record.status.mode, true);
  write_activity_line(record, record.header_address);
  if (file_differs(record, scan)) ++run_stats.difference_count;
}

void compare_archive(BlockSource& source) {
  if (run_options().compression_mode != kNoCompression) lzw_setmode(LZW_COMPARE);
  DifferenceStep step;
  run_read_pass(source, step);
}

}  // namespace vor
