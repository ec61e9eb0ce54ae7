/*
 * Fills the process-wide system-call table with the real calls and builds two retry loops on it.
 * Library functions go into the table directly where their signatures match. The real_ wrappers
 * adapt the others, such as open with its fixed mode argument, fcntl and prctl with one integer
 * argument, and the library's own types for the getrlimit resource and the setitimer timer.
 * system_calls starts as the real table. A test can overwrite entries and restore them from
 * real_system_calls(), and because write_all and read_one_byte call through the table, its fakes
 * reach them too.
 */
#include "vor/base/system_calls.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

namespace vor {
namespace {

// The mode is always passed, and open uses it only when the flags create a file.
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int real_stat(const char* path, struct stat* status) { return ::stat(path, status); }
int real_lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int real_fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int real_uname(struct utsname* names) { return ::uname(names); }
int real_getrlimit(int resource, struct rlimit* limit) {
  // The table takes a plain int; the cast turns it into the library's resource type.
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int real_setrlimit(int resource, const struct rlimit* limit) {
  return ::setrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int real_statfs(const char* path, struct statfs* info) { return ::statfs(path, info); }
pid_t real_fork() { return ::fork(); }
int real_setitimer(int which, const struct itimerval* value, struct itimerval* previous) {
  return ::setitimer(static_cast<__itimer_which_t>(which), value, previous);
}
int real_sigaction(int signal_number, const struct sigaction* action, struct sigaction* previous) {
  return ::sigaction(signal_number, action, previous);
}

// The three unused prctl arguments are passed as zero.
int real_prctl(int option, unsigned long argument) { return ::prctl(option, argument, 0UL, 0UL, 0UL); }

}  // namespace

// Value-initialised, so any entry not assigned below is a null pointer.
SystemCalls real_system_calls() {
  SystemCalls calls{};
  calls.open = real_open;
  calls.close = ::close;
  calls.fcntl = real_fcntl;
  calls.dup = ::dup;
  calls.dup2 = ::dup2;
  calls.pipe = ::pipe;
  calls.read = ::read;
  calls.write = ::write;
  calls.lseek = ::lseek;
  calls.stat = real_stat;
  calls.lstat = real_lstat;
  calls.fstat = real_fstat;
  calls.statfs = real_statfs;
  calls.access = ::access;
  calls.unlink = ::unlink;
  calls.uname = real_uname;
  calls.mkdir = ::mkdir;
  calls.mknod = ::mknod;
  calls.link = ::link;
  calls.symlink = ::symlink;
  calls.readlink = ::readlink;
  calls.chown = ::chown;
  calls.chmod = ::chmod;
  calls.utime = ::utime;
  calls.opendir = ::opendir;
  calls.readdir = ::readdir;
  calls.telldir = ::telldir;
  calls.seekdir = ::seekdir;
  calls.closedir = ::closedir;
  calls.lchown = ::lchown;
  calls.utimensat = ::utimensat;
  calls.umask = ::umask;
  calls.mkstemp = ::mkstemp;
  calls.getcwd = ::getcwd;
  calls.realpath = ::realpath;
  calls.getrlimit = real_getrlimit;
  calls.setrlimit = real_setrlimit;
  calls.tcgetattr = ::tcgetattr;
  calls.tcsetattr = ::tcsetattr;
  calls.tcflush = ::tcflush;
  calls.fork = real_fork;
  calls.execv = ::execv;
  calls.waitpid = ::waitpid;
  calls.kill = ::kill;
  calls.sigaction = real_sigaction;
  calls.setitimer = real_setitimer;
  calls.sleep = ::sleep;
  calls.setuid = ::setuid;
  calls.setgid = ::setgid;
  calls.getpid = ::getpid;
  calls.getppid = ::getppid;
  calls.prctl = real_prctl;
  calls.shmget = ::shmget;
  calls.shmat = ::shmat;
  calls.shmdt = ::shmdt;
  calls.shmctl = ::shmctl;
  calls.msgget = ::msgget;
  calls.msgsnd = ::msgsnd;
  calls.msgrcv = ::msgrcv;
  calls.msgctl = ::msgctl;
  calls.setpwent = ::setpwent;
  calls.getpwent = ::getpwent;
  calls.endpwent = ::endpwent;
  calls.setgrent = ::setgrent;
  calls.getgrent = ::getgrent;
  calls.endgrent = ::endgrent;
  return calls;
}

// Dynamically initialised; before that, the object is only zero-filled.
SystemCalls system_calls = real_system_calls();

bool write_all(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t done = system_calls.write(fd, data, count);
    if (done < 0) {
      // A write interrupted by a signal wrote nothing, so it is retried with the same bytes.
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    // A short write moves past what was written. Example: of 10 bytes, 4 go out, and the next call
    // sends the last 6.
    count -= static_cast<size_t>(done);
  }
  return true;
}

bool read_one_byte(int fd, char* byte) {
  for (;;) {
    ssize_t got = system_calls.read(fd, byte, 1);
    // End of input (0) and every error other than EINTR end the loop with false; on an error,
    // errno is left as the read set it.
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace vor
