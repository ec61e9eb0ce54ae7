/*
 * Fills the call table with the real kernel entry points, wrapping open (variadic), stat, lstat
 * and uname in functions with the exact slot signatures, and writes whole buffers through the
 * table's write entry.
 */
#include "system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vor {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_stat(const char* path, struct stat* status) { return ::stat(path, status); }
int real_lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int real_uname(struct utsname* names) { return ::uname(names); }

}  // namespace

SystemCalls real_system_calls() {
  return SystemCalls{real_open, ::close, ::read, ::write, real_stat, real_lstat, ::access, ::unlink,
                     real_uname, ::lseek};
}

SystemCalls system_calls = real_system_calls();

bool write_all(int fd, const char* data, size_t count) {
  // A partial write advances data and shrinks count; EINTR retries the same bytes, and any other
  // failure returns false at once.
  while (count > 0) {
    ssize_t done = system_calls.write(fd, data, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace vor
