// The table of raw operating-system calls that vor makes.
//
// Every call vor makes to the kernel goes through `system_calls`, so that tests
// can put a fake in place of any entry (a full disk, EIO, a short write) and
// see how the program reacts.  The higher-level file-system layer builds on
// these entries; nothing else calls the kernel directly.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>

namespace vor {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*access)(const char* path, int how);
  int (*unlink)(const char* path);
  int (*uname)(struct utsname* names);
  off_t (*lseek)(int fd, off_t offset, int whence);
};

// The calls in force (the real ones unless a test replaced some).
extern SystemCalls system_calls;

// The real calls, for tests that want to restore or wrap them.
SystemCalls real_system_calls();

// Writes all of `count` bytes, going on after partial writes and EINTR.
// Returns false (with errno set) when a write fails.
bool write_all(int fd, const char* data, size_t count);

}  // namespace vor
