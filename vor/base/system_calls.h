// The table of raw operating-system calls that vor makes.
//
// Every call vor makes to the kernel goes through `system_calls`, so that tests
// can put a fake in place of any entry (a full disk, EIO, a short write, an NFS
// file system, a command that will not die) and see how the program reacts.
// The file-system layer builds on these entries; nothing else calls the kernel
// directly.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <termios.h>
#include <utime.h>

namespace vor {

struct SystemCalls {
  // Files and directories.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  // fcntl() with an integer argument (F_GETFL, F_SETFL and the like).
  int (*fcntl)(int fd, int command, int argument);
  int (*dup)(int fd);
  int (*dup2)(int fd, int target);
  int (*pipe)(int ends[2]);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fstat)(int fd, struct stat* status);
  int (*statfs)(const char* path, struct statfs* info);
  int (*access)(const char* path, int how);
  int (*unlink)(const char* path);
  int (*uname)(struct utsname* names);
  int (*mkdir)(const char* path, mode_t mode);
  int (*mknod)(const char* path, mode_t mode, dev_t device);
  int (*link)(const char* existing, const char* new_name);
  int (*symlink)(const char* target, const char* link_name);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  int (*chown)(const char* path, uid_t uid, gid_t gid);
  int (*chmod)(const char* path, mode_t mode);
  int (*utime)(const char* path, const struct utimbuf* times);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* stream);
  long (*telldir)(DIR* stream);
  void (*seekdir)(DIR* stream, long position);
  int (*closedir)(DIR* stream);
  int (*lchown)(const char* path, uid_t uid, gid_t gid);
  int (*utimensat)(int directory_fd, const char* path, const struct timespec times[2], int flags);
  mode_t (*umask)(mode_t mask);
  int (*mkstemp)(char* name_template);
  char* (*getcwd)(char* buffer, size_t size);
  // Resolves every symbolic link and "." or ".." of `path` into `resolved`
  // (PATH_MAX bytes).
  char* (*realpath)(const char* path, char* resolved);
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*setrlimit)(int resource, const struct rlimit* limit);

  // Terminals.
  int (*tcgetattr)(int fd, struct termios* modes);
  int (*tcsetattr)(int fd, int when, const struct termios* modes);
  int (*tcflush)(int fd, int queue);

  // Processes, signals and time.
  pid_t (*fork)();
  int (*execv)(const char* path, char* const argv[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*kill)(pid_t pid, int signal_number);
  int (*sigaction)(int signal_number, const struct sigaction* action, struct sigaction* previous);
  int (*setitimer)(int which, const struct itimerval* value, struct itimerval* previous);
  unsigned (*sleep)(unsigned seconds);
  int (*setuid)(uid_t uid);
  int (*setgid)(gid_t gid);
  pid_t (*getpid)();
  pid_t (*getppid)();
  // prctl() with one integer argument (PR_SET_PDEATHSIG and the like).
  int (*prctl)(int option, unsigned long argument);

  // System V shared memory and message queues.
  int (*shmget)(key_t key, size_t size, int flags);
  void* (*shmat)(int id, const void* address, int flags);
  int (*shmdt)(const void* address);
  int (*shmctl)(int id, int command, struct shmid_ds* info);
  int (*msgget)(key_t key, int flags);
  int (*msgsnd)(int id, const void* message, size_t size, int flags);
  ssize_t (*msgrcv)(int id, void* message, size_t size, long type, int flags);
  int (*msgctl)(int id, int command, struct msqid_ds* info);

  // The password and group databases, entry by entry.
  void (*setpwent)();
  struct passwd* (*getpwent)();
  void (*endpwent)();
  void (*setgrent)();
  struct group* (*getgrent)();
  void (*endgrent)();
};

// The calls in force (the real ones unless a test replaced some).
extern SystemCalls system_calls;

// The real calls, for tests that want to restore or wrap them.
SystemCalls real_system_calls();

// Writes all of `count` bytes, going on after partial writes and EINTR.
// Returns false (with errno set) when a write fails.
bool write_all(int fd, const char* data, size_t count);

// Reads one byte, going on after EINTR.  False at the end of input or when
// the read fails.
bool read_one_byte(int fd, char* byte);

}  // namespace vor
