// Difference mode (-d, -dd, -ddd, -dddd): compares each selected file of an
// archive with the file of the same name on disk and reports which attributes,
// and whether the contents, differ.  The number of d letters is the level:
//
//   level 1  size and contents of regular files
//   level 2  also mode, owner and group, link count (not of directories),
//            modification time of regular files, symbolic link targets
//   level 3  also the link count of directories, device numbers of devices
//   level 4  also inode number and file system, the size of special files,
//            the modification time of every file
//
// Contents are compared for regular files without link name at every level:
// a different size differs without reading; otherwise the disk file is read
// 1792 bytes at a time against the archived data (through the decompressor
// for compressed files) until the first difference.  Access times are never
// compared.  Files that differ, are missing or cannot be read count in
// run_stats.difference_count, which makes the run's exit code 1.
#pragma once

#include <string>

#include "vor/format/archive_scan.h"
#include "vor/format/file_record.h"
#include "vor/archive/reading_selection.h"
#include "vor/base/file_status.h"

namespace vor {

// The difference set of one file: one bit per attribute.
enum DifferenceBit : unsigned {
  kDiffMode = 0x001,
  kDiffInode = 0x002,
  kDiffHostDevice = 0x004,
  kDiffDeviceNumber = 0x008,
  kDiffLinkCount = 0x010,
  kDiffUid = 0x020,
  kDiffGid = 0x040,
  kDiffSize = 0x080,
  kDiffAccessTime = 0x100,  // in the table, never set: access times are not compared
  kDiffModificationTime = 0x200,
  kDiffContents = 0x400,
  kDiffSymlink = 0x800,
};

struct DifferenceName {
  unsigned bit;
  const char* short_name;  // the terse report (verbosity 0)
  const char* long_name;   // the verbose report
};

// Every bit of the set with its names, in report order.
inline constexpr DifferenceName kDifferenceNames[] = {
    {kDiffMode, "mode", "file access mode"},
    {kDiffInode, "inode", "inode number"},
    {kDiffHostDevice, "host-device", "host device (filesystem)"},
    {kDiffDeviceNumber, "major/minor-device", "major/minor device number"},
    {kDiffLinkCount, "nlinks", "number of links"},
    {kDiffUid, "uid", "user id"},
    {kDiffGid, "gid", "group id"},
    {kDiffSize, "size", "file size"},
    {kDiffAccessTime, "atime", "time of last access"},
    {kDiffModificationTime, "mtime", "time of last modification"},
    {kDiffContents, "contents", "file contents"},
    {kDiffSymlink, "symlink", "contents of symbolic link"},
};

/// The attributes of the archived file that differ from the disk file's
/// status at difference `level` (contents excepted).  `disk_link` is the disk
/// file's link target when it is a symbolic link.
unsigned compare_attributes(const FileRecord& archived, const FileStatus& disk,
                            const std::string& disk_link, int level);

/// The report of one file's set: at verbosity 1 or more one line
/// ""path": long name different" per bit, at verbosity 0 one line ""path":"
/// followed by the short names.  Nothing for an empty set.
void report_differences(const std::string& path, unsigned differences);

/// The per-file step of the difference pass.
class DifferenceStep : public SelectedFileStep {
 public:
  /// The selected files, as every reading mode selects them, except the
  /// archive catalog.
  StepVerdict select(FileRecord& record) override;
  void handle(FileRecord& record, ArchiveScan& scan) override;
};

/// The difference pass over the archive in `source` (the reading modes'
/// frame: archive header, run information, scan, names never reached).
void compare_archive(BlockSource& source);

}  // namespace vor
