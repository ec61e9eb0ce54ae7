// The program's own view of a file: its status with the marks of the file
// system that holds it.
//
// get_status() is how every part of vor looks at a file.  Besides the usual
// status it tells whether the file lies on a remote file system (NFS, SMB), on
// a pseudo file system without blocks (/proc), on the root file system, and
// whether a regular file is sparse; creation and selection skip files by these
// marks.  This module owns the cache of the last file system examined and the
// root file system's device number.
#pragma once

#include <sys/statfs.h>
#include <sys/types.h>

#include <ctime>
#include <string>

#include "vor/base/file_identity.h"

namespace vor {

// Bits of FileStatus::fs_marks.
enum FileSystemMark : unsigned {
  kMarked = 0x01,        // some mark is present
  kRemoteFs = 0x02,      // NFS or SMB
  kNoBlocksFs = 0x10,    // a file system without blocks (/proc)
  kRootFs = 0x20,        // the root file system
  kSparseFile = 0x40,    // fewer blocks than the size needs
};

// File-system types that change the marks.
inline constexpr long kNfsMagic = 0x6969;
inline constexpr long kSmbMagic = 0x517B;
inline constexpr long kAutomounterMagic = 0x0187;

struct FileStatus {
  mode_t mode = 0;  // type and permission bits
  ino_t inode = 0;
  dev_t device = 0;
  dev_t rdev = 0;
  nlink_t nlink = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  off_t size = 0;
  time_t atime = 0;
  time_t mtime = 0;
  time_t ctime = 0;
  unsigned fs_marks = 0;
};

inline FileIdentity identity_of(const FileStatus& status) { return {status.device, status.inode}; }

// True for a name of a device on another host: "host:/dev/..." (a user name
// and "@" may come first); a name whose part after the colon does not start
// with "/dev/" is a local name.
bool names_remote_device(const std::string& path);

// Status of `path` itself (a symbolic link is not followed) with the marks.
// A name "host:/dev/..." of a device on another host fails with EOPNOTSUPP.
// With VORAUTOMOUNT a directory is opened first so that an automounter mounts
// what lies below it.  With `report`, a failure reports message 13.
bool get_status(const std::string& path, FileStatus* status, bool report);

// The status without marks and without the automount trigger; `follow` says
// whether a symbolic link is followed.
bool plain_status(const std::string& path, FileStatus* status, bool report, bool follow);

// The status, with marks, of what `path` leads to: a symbolic link is
// followed (no automount trigger, nothing reported).
bool target_status(const std::string& path, FileStatus* status);

// The status of an open file, without marks; false when it cannot be taken.
bool descriptor_status(int fd, FileStatus* status);

// get_status(), and for a symbolic link also its target (at most 1023
// characters; message 72 when it cannot be read).
bool read_link_status(const std::string& path, FileStatus* status, std::string* link_target,
                      bool report);

// The marks of a file system as statfs describes it.
unsigned filesystem_marks(const struct statfs& info);

// Forgets the cached file system and root device (tests change them).
void forget_filesystem_marks();

}  // namespace vor
