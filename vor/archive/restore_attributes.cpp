/*
 * Applies an archived file's owner, mode and times to disk, dropping set-id bits the caller may
 * not give. set_attributes gives a symbolic link only its owner, through lchown. Other files go to
 * set_attributes_on, which sets owner, then mode, then times. DirectoryTimes collects directories
 * during a pass; restore_all sets their times deepest first and empties the list.
 */
#include "vor/archive/restore_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "vor/base/file_creation.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// The bits chmod can set (type bits excluded).
constexpr mode_t kPermissionBits = 07777;

bool caller_may_not_give_away() { return run_options().real_uid != 0 || run_options().chown_to_caller; }

int set_times(const std::string& path, time_t atime, time_t mtime) {
  // Whole seconds only; index 0 is the access time, 1 the modification time.
  struct timespec times[2]{};
  times[0].tv_sec = atime;
  times[1].tv_sec = mtime;
  return system_calls.utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void set_link_owner(const FileRecord& record) {
  uid_t uid = record.status.uid;
  gid_t gid = record.status.gid;
  if (run_options().chown_to_caller) {
    uid = run_options().real_uid;
    gid = run_options().real_gid;
  }
  if (system_calls.lchown(record.path.c_str(), uid, gid) != 0) report_message(227, record.path);
}

// Depth counts slashes, so a/b/c (2) sorts before a/b (1).
std::size_t depth_of(const std::string& path) { return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')); }

}  // namespace

mode_t permitted_mode(const FileRecord& record) {
  mode_t mode = record.status.mode;
  if (!caller_may_not_give_away()) return mode;
  // E.g. mode 04755 owned by uid 0 and extracted by uid 1000 gives warning 21 and mode 0755.
  if (record.status.uid != run_options().real_uid && (mode & S_ISUID)) {
    report_message(21, record.path);
    mode &= ~S_ISUID;
  }
  if (record.status.gid != run_options().real_gid && (mode & S_ISGID)) {
    report_message(22, record.path);
    mode &= ~S_ISGID;
  }
  return mode;
}

void set_attributes(const FileRecord& record) {
  if (S_ISLNK(record.status.mode)) {
    // Only its warnings are wanted: no mode is set on the link.
    permitted_mode(record);
    set_link_owner(record);
    return;
  }
  set_attributes_on(record.path, record);
}

void set_attributes_on(const std::string& target, const FileRecord& record) {
  mode_t mode = permitted_mode(record);
  set_owner(target, record.status.uid, record.status.gid, false, record.path);
  if (system_calls.chmod(target.c_str(), mode & kPermissionBits) != 0) report_message(41, record.path);
  if (set_times(target, record.status.atime, record.status.mtime) != 0) report_message(43, record.path);
}

FileStatus default_directory_status() {
  // umask is read by setting it, so it is set to 0 and restored at once.
  mode_t mask = system_calls.umask(0);
  system_calls.umask(mask);
  FileStatus status;
  // E.g. a umask of 022 gives S_IFDIR | 0755.
  status.mode = S_IFDIR | (0777 & ~mask);
  status.uid = run_options().real_uid;
  status.gid = run_options().real_gid;
  status.atime = status.mtime = std::time(nullptr);
  return status;
}

void DirectoryTimes::remember(const std::string& path, time_t atime, time_t mtime) {
  entries_.push_back({path, atime, mtime});
}

void DirectoryTimes::restore_all() {
  // A stable sort keeps the remembered order among directories of equal depth.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return depth_of(a.path) > depth_of(b.path); });
  for (const Entry& entry : entries_) {
    if (set_times(entry.path, entry.atime, entry.mtime) != 0) report_message(43, entry.path);
  }
  entries_.clear();
}

}  // namespace vor
