// The identity of a file on this machine: the device that holds it and its
// inode.
//
// Two paths name the same file exactly when their identities are equal,
// however the paths are spelled ("d/./a", "d/../d/a", an absolute path, a
// symbolic or hard link).  Creation knows the archive it writes and its
// catalog this way, extraction the archive it reads and the symbolic links it
// made, and the link list the files met under more than one name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>

namespace vor {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identity_of(const struct stat& status) { return {status.st_dev, status.st_ino}; }

}  // namespace vor
