// Trees of files for end-to-end tests: build one from a short description,
// take a snapshot of one (every attribute an archiver must keep), and compare
// two snapshots.
//
// A snapshot records, per relative path: the type, permission bits (with the
// set-id and sticky bits), owner, group, modification time, size and contents
// of regular files, symbolic-link targets, device numbers, and which paths
// are hard links of one another.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct TreeEntry {
  char type = '?';  // f regular, d directory, l symlink, c char dev, b block dev, p fifo, s socket
  mode_t permissions = 0;  // the 07777 bits
  uid_t uid = 0;
  gid_t gid = 0;
  long long mtime = 0;
  long long size = 0;
  std::string contents;     // regular files
  std::string link_target;  // symbolic links
  dev_t device = 0;         // device nodes
  std::string hard_link_group;  // first path (in order) sharing this inode, for nlink > 1
};

using TreeSnapshot = std::map<std::string, TreeEntry>;

// Every path below `root` (relative, without the root itself).  Directory
// times are taken after their contents were read.
TreeSnapshot snapshot_tree(const std::string& root);

// Human-readable differences between two snapshots; empty when equal.
// `compare_times` includes modification times (directories included).
std::vector<std::string> compare_trees(const TreeSnapshot& expected, const TreeSnapshot& actual,
                                       bool compare_times = true);

// Builds the standard fixture below `root`: regular files of several sizes
// (empty, one byte, exactly one block, odd sizes, a few megabytes of mixed
// data), nested directories, a hard-linked pair, symbolic links (relative,
// absolute, dangling), a fifo, set-id and unusual permission bits, owners
// other than root, old and future times, and names with blanks and
// non-ASCII bytes.  Device nodes are added when running as root.
void build_sample_tree(const std::string& root);

// The type letter of a mode, as TreeEntry::type has it ('?' for others).
char type_letter(mode_t mode);

// Writes `contents` to `path` (creating parent directories).
void put_file(const std::string& path, const std::string& contents, mode_t mode = 0644);

// Deterministic pseudo-random bytes (fixed seed).
std::string pseudo_random_bytes(std::size_t count, unsigned seed);

}  // namespace testsupport
