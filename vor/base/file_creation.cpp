/*
 * Creates files and special files and sets their owners, adding vor's messages and run options.
 * Every system call goes through system_calls, so a test can replace it.
 */
#include "vor/base/file_creation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "vor/base/access_checks.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {

int create_contiguous(const std::string& path, mode_t mode) {
  // Message 60 comes before the open, so it is given whether or not the open succeeds.
  report_message(60, path);
  return system_calls.open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode);
}

int make_node(const std::string& path, mode_t mode, dev_t rdev) {
  if (S_ISLNK(mode)) {
    report_message(34, "s_mknod (symlink)");
    errno = EINVAL;
    return -1;
  }
  return system_calls.mknod(path.c_str(), mode, rdev);
}

int set_owner(const std::string& path, uid_t uid, gid_t gid, bool is_symlink, const std::string& shown_name) {
  // With chown_to_caller the ids passed in are ignored in favour of the real user's.
  if (run_options().chown_to_caller) {
    uid = run_options().real_uid;
    gid = run_options().real_gid;
  }
  // A symbolic link counts as done: 0 is returned without a chown.
  if (is_symlink) return 0;
  if (system_calls.chown(path.c_str(), uid, gid) == 0) return 0;
  report_message(42, shown_name.empty() ? path : shown_name);
  return -1;
}

int create_for_user(const std::string& path, mode_t mode) {
  struct stat existing{};
  // lstat does not follow links, so a symbolic link at path counts as an existing file and is
  // checked with check_access.
  bool existed = system_calls.lstat(path.c_str(), &existing) == 0;
  bool allowed = existed ? check_access(path, kMayWrite, false) : check_dir_access(path, kMayWrite, false);
  if (!allowed) return -1;  // errno from the access test
  int fd = system_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  // Only a file this call created is given to the real user. A failed chown is reported, but the
  // descriptor is still returned.
  if (fd >= 0 && !existed &&
      system_calls.chown(path.c_str(), run_options().real_uid, run_options().real_gid) != 0) {
    report_message(42, path);
  }
  return fd;
}

}  // namespace vor
