// The program's own file status record: the fields of the system's status
// record that vor uses, plus marks describing the file system holding the
// file.  Filled by the file-system layer; archived field by field in file
// headers and restored from them.
#pragma once

#include <sys/types.h>

#include <ctime>

namespace vor {

// Bits of FileStatus::fs_marks.
inline constexpr unsigned kMarkPresent = 0x01;
inline constexpr unsigned kMarkRemote = 0x02;         // NFS or SMB (set as 0x03)
inline constexpr unsigned kMarkNoBlocks = 0x10;       // pseudo file system (0x11)
inline constexpr unsigned kMarkRootFs = 0x20;         // on the device of "/" (0x21)
inline constexpr unsigned kMarkSparse = 0x40;         // sparse regular file (0x41)

struct FileStatus {
  unsigned mode = 0;  // file type and permission bits (16 bits)
  unsigned long inode = 0;
  unsigned long device = 0;
  unsigned long rdev = 0;
  unsigned long nlink = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  unsigned long size = 0;
  time_t atime = 0;
  time_t mtime = 0;
  time_t ctime = 0;
  unsigned fs_marks = 0;
};

}  // namespace vor
