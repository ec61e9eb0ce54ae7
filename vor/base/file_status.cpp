/*
 * Builds FileStatus records from stat, lstat or fstat, and for most callers adds marks for the
 * file system, the root file system and sparseness. get_status, target_status and read_link_status
 * go through fill_with_marks. That function uses a one-entry cache keyed by device, so statfs runs
 * only when the device changes, and it looks up the root device only once. plain_status and
 * descriptor_status convert the status without marks. forget_filesystem_marks empties the cache,
 * which all callers share.
 */
#include "vor/base/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vor/base/messages.h"
#include "vor/base/system_calls.h"
#include "vor/base/timed_io.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

constexpr unsigned kAutomountSeconds = 15;
constexpr std::size_t kMaxLinkTarget = 1023;

// The marks of the last device examined, plus the root device, which is looked up once.
struct MarkCache {
  bool valid = false;
  dev_t device = 0;
  unsigned marks = 0;
  bool root_known = false;
  dev_t root_device = 0;
};

MarkCache cache;

FileStatus from_system(const struct stat& s) {
  FileStatus status;
  status.mode = s.st_mode;
  status.inode = s.st_ino;
  status.device = s.st_dev;
  status.rdev = s.st_rdev;
  status.nlink = s.st_nlink;
  status.uid = s.st_uid;
  status.gid = s.st_gid;
  status.size = s.st_size;
  status.atime = s.st_atime;
  status.mtime = s.st_mtime;
  status.ctime = s.st_ctime;
  return status;
}

bool is_sparse(const struct stat& s) {
  // st_blocks counts 512-byte units. A 4 MiB file with nothing written has 0 blocks, and 0 <
  // 4194304, so it is sparse.
  return S_ISREG(s.st_mode) && static_cast<long long>(s.st_blocks) * 512 < s.st_size;
}

void trigger_automount(const std::string& path) {
  // Opening path/. makes an automounter mount below the directory; timed_open bounds the wait at
  // 15 seconds.
  int fd = timed_open(path + "/.", O_RDONLY, 0, kAutomountSeconds);
  if (fd >= 0) system_calls.close(fd);
}

unsigned marks_of_device(const std::string& path, dev_t device) {
  if (cache.valid && cache.device == device) return cache.marks;
  // The cache is filled before statfs runs. A failing statfs is therefore reported once per
  // device, and that device keeps marks 0 until another device is seen or the cache is forgotten.
  cache.valid = true;
  cache.device = device;
  cache.marks = 0;
  struct statfs info{};
  if (system_calls.statfs(path.c_str(), &info) != 0) {
    report_message(251, path);
    return 0;
  }
  cache.marks = filesystem_marks(info);
  return cache.marks;
}

dev_t root_device() {
  if (!cache.root_known) {
    struct stat root{};
    if (system_calls.stat("/", &root) == 0) cache.root_device = root.st_dev;
    // root_known is set even when stat fails, so "/" is tried only once and root_device then stays
    // 0.
    cache.root_known = true;
  }
  return cache.root_device;
}

// The status of `path` from `s` with the marks of its file system, the root
// file system and sparseness.
void fill_with_marks(const std::string& path, const struct stat& s, FileStatus* status) {
  // The marks are taken before from_system overwrites *status, whose fs_marks starts at 0, and are
  // ORed in afterwards.
  unsigned file_system = marks_of_device(path, s.st_dev);
  *status = from_system(s);
  if (s.st_dev == root_device()) status->fs_marks |= kMarked | kRootFs;
  if (is_sparse(s)) status->fs_marks |= kMarked | kSparseFile;
  status->fs_marks |= file_system;
}

}  // namespace

bool names_remote_device(const std::string& path) {
  std::size_t colon = path.find(':');
  // Only the first colon counts: "tapehost:/dev/rmt0" is remote, while "a:b" and "x:dev" are local
  // names.
  return colon != std::string::npos && path.compare(colon + 1, 5, "/dev/") == 0;
}

unsigned filesystem_marks(const struct statfs& info) {
  unsigned marks = 0;
  if (info.f_blocks == 0) marks |= kMarked | kNoBlocksFs;
  long type = static_cast<long>(info.f_type);
  // The automounter reports no blocks as well; its no-blocks bit is cleared but kMarked stays.
  if (type == kAutomounterMagic) marks &= ~kNoBlocksFs;
  // NFS or SMB is marked remote, and is never marked no-blocks, even when f_blocks is 0.
  if (type == kNfsMagic || type == kSmbMagic) marks = (marks | kMarked | kRemoteFs) & ~kNoBlocksFs;
  return marks;
}

void forget_filesystem_marks() { cache = MarkCache{}; }

bool get_status(const std::string& path, FileStatus* status, bool report) {
  struct stat s{};
  int result = -1;
  if (names_remote_device(path)) {
    // A remote name is refused without calling lstat; result stays -1, so message 13 follows when
    // asked.
    errno = EOPNOTSUPP;
  } else {
    result = system_calls.lstat(path.c_str(), &s);
    if (result == 0 && global_params.VORAUTOMOUNT && S_ISDIR(s.st_mode)) {
      trigger_automount(path);
      // The status is taken again after the trigger, so it describes what is mounted now.
      result = system_calls.lstat(path.c_str(), &s);
    }
  }
  if (result != 0) {
    if (report) report_message(13, path);
    return false;
  }
  fill_with_marks(path, s, status);
  return true;
}

bool target_status(const std::string& path, FileStatus* status) {
  struct stat s{};
  if (names_remote_device(path) || system_calls.stat(path.c_str(), &s) != 0) return false;
  fill_with_marks(path, s, status);
  return true;
}

bool descriptor_status(int fd, FileStatus* status) {
  struct stat s{};
  if (system_calls.fstat(fd, &s) != 0) return false;
  *status = from_system(s);
  return true;
}

bool plain_status(const std::string& path, FileStatus* status, bool report, bool follow) {
  struct stat s{};
  int result = follow ? system_calls.stat(path.c_str(), &s) : system_calls.lstat(path.c_str(), &s);
  if (result != 0) {
    if (report) report_message(13, path);
    return false;
  }
  *status = from_system(s);
  return true;
}

bool read_link_status(const std::string& path, FileStatus* status, std::string* link_target,
                      bool report) {
  link_target->clear();
  if (!get_status(path, status, report)) return false;
  if (!S_ISLNK(status->mode)) return true;
  char target[kMaxLinkTarget + 1];
  // At most 1023 bytes are read, and no terminator is needed because assign takes the length; a
  // longer target comes back cut.
  ssize_t length = system_calls.readlink(path.c_str(), target, kMaxLinkTarget);
  if (length < 0) {
    report_message(72, path);
    return false;
  }
  link_target->assign(target, static_cast<std::size_t>(length));
  return true;
}

}  // namespace vor
