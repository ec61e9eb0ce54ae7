/*
 * Walks a directory tree with lstat and records each entry's attributes under its relative path,
 * then compares two such snapshots into readable difference lines. Names are sorted before each
 * directory is visited, so the path that names a hard-link group is the first one in sorted
 * depth-first order; a tree and its exact copy therefore get the same group names. The remaining
 * helpers write files, set times and generate reproducible bytes for the sample-tree builder.
 */
#include "file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

#include "run_program.h"

namespace testsupport {
namespace {

// inodes maps (device, inode) to the first relative path seen with it; it is shared across the
// whole recursion so links in different directories meet. Throws runtime_error when a directory
// cannot be opened or an entry cannot be stat'd.
void walk(const std::string& root, const std::string& relative, TreeSnapshot& out,
          std::map<std::pair<dev_t, ino_t>, std::string>& inodes) {
  std::string dir_path = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(dir_path.c_str());
  if (dir == nullptr) throw std::runtime_error("cannot read directory " + dir_path);
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  // Sorting removes any dependence on readdir order: "dir" sorts before "linked" and is walked
  // first, so both "dir/hardlink" and "linked" get the group "dir/hardlink".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string rel = relative.empty() ? name : relative + "/" + name;
    std::string path = root + "/" + rel;
    struct stat st{};
    // lstat describes a symbolic link itself rather than what it points to.
    if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    TreeEntry entry;
    entry.type = type_letter(st.st_mode);
    entry.permissions = st.st_mode & 07777;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    // Every type other than a regular file stores size 0, so only regular files can produce size
    // differences.
    entry.size = entry.type == 'f' ? st.st_size : 0;
    if (entry.type == 'f') entry.contents = read_file(path).value_or("<unreadable>");
    if (entry.type == 'l') {
      char target[4096];
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      // readlink does not null-terminate, so n is used as the length; a failure (-1) leaves the
      // target empty.
      entry.link_target.assign(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (entry.type == 'c' || entry.type == 'b') entry.device = st.st_rdev;
    // Directories are left out because their link counts grow with their subdirectories.
    if (entry.type != 'd' && st.st_nlink > 1) {
      auto key = std::make_pair(st.st_dev, st.st_ino);
      auto found = inodes.find(key);
      // The first path seen with a given inode is stored and becomes the group; later paths reuse
      // the stored name.
      entry.hard_link_group = found == inodes.end() ? (inodes[key] = rel) : found->second;
    }
    if (entry.type == 'd') walk(root, rel, out, inodes);
    entry.mtime = st.st_mtime;
    out[rel] = entry;
  }
}

void set_times(const std::string& path, long long when) {
  struct timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  lutimes(path.c_str(), times);
}

}  // namespace

TreeSnapshot snapshot_tree(const std::string& root) {
  TreeSnapshot out;
  std::map<std::pair<dev_t, ino_t>, std::string> inodes;
  walk(root, "", out, inodes);
  return out;
}

std::vector<std::string> compare_trees(const TreeSnapshot& expected, const TreeSnapshot& actual,
                                       bool compare_times) {
  std::vector<std::string> diffs;
  // Each expected path is checked once; a missing one is reported and its attributes are skipped.
  for (const auto& [path, e] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) {
      diffs.push_back(path + ": missing");
      continue;
    }
    const TreeEntry& a = it->second;
    auto note = [&](const std::string& what) { diffs.push_back(path + ": " + what); };
    if (e.type != a.type) note(std::string("type ") + e.type + " != " + a.type);
    // Permissions are printed in decimal, so 0600 shows as 384 and 0644 as 420.
    if (e.permissions != a.permissions) note("permissions " + std::to_string(e.permissions) + " != " + std::to_string(a.permissions));
    if (e.uid != a.uid || e.gid != a.gid) note("owner differs");
    if (e.size != a.size) note("size " + std::to_string(e.size) + " != " + std::to_string(a.size));
    if (e.contents != a.contents) note("contents differ");
    if (e.link_target != a.link_target) note("link target '" + e.link_target + "' != '" + a.link_target + "'");
    if (e.device != a.device) note("device number differs");
    if (e.hard_link_group != a.hard_link_group)
      note("hard-link group '" + e.hard_link_group + "' != '" + a.hard_link_group + "'");
    // Symbolic links never have their times compared.
    if (compare_times && e.type != 'l' && e.mtime != a.mtime)
      note("mtime " + std::to_string(e.mtime) + " != " + std::to_string(a.mtime));
  }
  // A second pass reports the paths present only in actual.
  for (const auto& [path, a] : actual) {
    if (expected.find(path) == expected.end()) diffs.push_back(path + ": unexpected");
  }
  return diffs;
}

char type_letter(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return 'f';
    case S_IFDIR: return 'd';
    case S_IFLNK: return 'l';
    case S_IFCHR: return 'c';
    case S_IFBLK: return 'b';
    case S_IFIFO: return 'p';
    case S_IFSOCK: return 's';
    default: return '?';
  }
}

void put_file(const std::string& path, const std::string& contents, mode_t mode) {
  std::size_t slash = path.rfind('/');
  // slash > 0 keeps a path such as "/file" from running mkdir with an empty directory name.
  if (slash != std::string::npos && slash > 0) {
    std::string command = "mkdir -p '" + path.substr(0, slash) + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("mkdir failed");
  }
  write_file(path, contents);
  // The mode is applied after writing, so it is set even when the file already existed.
  chmod(path.c_str(), mode);
}

std::string pseudo_random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  // Each byte is the low 8 bits of an mt19937 output; mt19937 is fully specified by the standard,
  // so the same count and seed give the same bytes on every platform.
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

void build_sample_tree(const std::string& root) {
  mkdir(root.c_str(), 0755);
  put_file(root + "/empty", "");
  put_file(root + "/one", "x");
  put_file(root + "/block", std::string(2048, 'b'));
  // 1792 * 3 + 17 = 5393 bytes.
  put_file(root + "/odd", pseudo_random_bytes(1792 * 3 + 17, 1));
  std::string mixed;
  for (int i = 0; i < 4000; ++i) mixed += "line " + std::to_string(i) + " of some text\n";
  // 3 << 20 is 3145728 bytes of random data, placed between the text lines and 100000 zero bytes.
  mixed += pseudo_random_bytes(3 << 20, 2);
  mixed += std::string(100000, '\0');
  put_file(root + "/big.bin", mixed);
  put_file(root + "/dir/sub/deep/file.txt", "deep\n");
  put_file(root + "/dir/with blank", "blank name\n");
  put_file(root + "/dir/na\xc3\xafve-\xff", "non-ASCII name\n");
  put_file(root + "/setid", "#!/bin/sh\n", 06755);
  put_file(root + "/private", "secret\n", 0600);
  put_file(root + "/sticky-dir/f", "s\n");
  chmod((root + "/sticky-dir").c_str(), 01777);
  put_file(root + "/linked", "same inode\n");
  link((root + "/linked").c_str(), (root + "/dir/hardlink").c_str());
  symlink("sub/deep/file.txt", (root + "/dir/relative-link").c_str());
  symlink("/etc/hostname", (root + "/absolute-link").c_str());
  symlink("no/such/target", (root + "/dangling-link").c_str());
  mkfifo((root + "/fifo").c_str(), 0640);
  mkdir((root + "/empty-dir").c_str(), 0700);
  // Changing ownership and creating device nodes are done only when the effective user is root.
  if (geteuid() == 0) {
    lchown((root + "/private").c_str(), 1234, 5678);
    lchown((root + "/dangling-link").c_str(), 4321, 8765);
    mknod((root + "/chardev").c_str(), S_IFCHR | 0600, makedev(1, 3));
    mknod((root + "/blockdev").c_str(), S_IFBLK | 0660, makedev(7, 200));
    chmod((root + "/setid").c_str(), 06755);  // chown may have dropped the set-id bits
  }
  set_times(root + "/one", 315532800);       // 1980
  set_times(root + "/odd", 4102444800LL);    // 2100
  set_times(root + "/dangling-link", 1000000000);
  // Directory times are set last, after everything inside them was created, because creating
  // entries changes a directory's modification time; deeper directories come before their parents.
  for (const char* dir : {"/dir/sub/deep", "/dir/sub", "/dir", "/empty-dir"}) set_times(root + dir, 946684800);
}

}  // namespace testsupport
