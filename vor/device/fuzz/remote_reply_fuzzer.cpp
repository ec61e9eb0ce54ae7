// Fuzz target: the input is everything a remote device server answers on one
// connection.  The client opens a remote name, reads from it a few times
// (asking for a different count each time), writes one small buffer and
// closes it, as a reading or writing run would; the server's side is a pipe
// that holds the input and then ends.  No process is started: the remote
// shell's fork, kill and wait are stand-ins.
//
// Besides crashes and sanitizer reports, it stops on a reply that breaks
// what the client promises: a read never returns more bytes than were asked
// for, and a failed call leaves an error number set.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vor/base/system_calls.h"
#include "vor/device/archive_device.h"
#include "vor/device/process_state.h"
#include "vor/device/remote_device.h"

namespace {

constexpr pid_t kShellPid = 4242;
// What one pipe holds without a reader: the whole input must fit before the
// client reads it, since nothing else runs meanwhile.
constexpr std::size_t kLargestInput = 60000;

const std::uint8_t* input_data = nullptr;
std::size_t input_size = 0;
std::vector<int> pipe_ends;  // the client's, in the order made (it closes them)
int requests_end = -1;       // the test's read end of the requests pipe

[[noreturn]] void broken_promise(const char* what, long value) {
  std::fprintf(stderr, "==vor fuzz== remote client: %s (%ld)\n", what, value);
  std::abort();
}

// Requests drained, so that the client's writes never block on a full pipe.
void drain_requests() {
  if (requests_end < 0) return;
  char chunk[4096];
  while (::read(requests_end, chunk, sizeof chunk) > 0) {
  }
}

// The client makes the pipe to the shell first, then the one from it.  Of
// the second, the server's end gets the whole input, then is closed: the
// client sees the replies followed by the end of the server's output.
int fuzz_pipe(int ends[2]) {
  if (::pipe(ends) != 0) return -1;
  pipe_ends.push_back(ends[0]);
  pipe_ends.push_back(ends[1]);
  if (pipe_ends.size() == 2) {
    requests_end = ::dup(ends[0]);
    ::fcntl(requests_end, F_SETFL, O_NONBLOCK);
  } else if (pipe_ends.size() == 4) {
    int replies = ::dup(ends[1]);
    std::size_t done = 0;
    while (done < input_size) {
      ssize_t wrote = ::write(replies, input_data + done, input_size - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::close(replies);
  }
  return 0;
}

pid_t fuzz_fork() { return kShellPid; }
int fuzz_kill(pid_t, int) { return 0; }
pid_t fuzz_waitpid(pid_t pid, int* status, int) {
  if (status != nullptr) *status = 0;
  return pid;
}
int fuzz_access(const char* path, int) {
  if (path[0] != '\0') return 0;
  errno = ENOENT;
  return -1;
}

// The client's messages about odd replies are expected: they go nowhere.
ssize_t quiet_write(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return static_cast<ssize_t>(count);
  drain_requests();
  return ::write(fd, bytes, count);
}

void check_failure(long result) {
  if (result < 0 && errno == 0) broken_promise("a failed call without an error number", result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestInput) return 0;
  vor::reset_process_state();
  vor::system_calls.pipe = fuzz_pipe;
  vor::system_calls.fork = fuzz_fork;
  vor::system_calls.kill = fuzz_kill;
  vor::system_calls.waitpid = fuzz_waitpid;
  vor::system_calls.access = fuzz_access;
  vor::system_calls.write = quiet_write;
  input_data = data;
  input_size = size;
  pipe_ends.clear();

  errno = 0;
  int fd = vor::remote_open("tapehost:/dev/nst0", O_RDWR, 0666);
  check_failure(fd);
  if (fd >= 0) {
    static char buffer[8192];
    for (std::size_t count : {std::size_t{1}, std::size_t{2048}, std::size_t{8192}, std::size_t{0}, std::size_t{20}}) {
      errno = 0;
      ssize_t got = vor::remote_read(fd, buffer, count);
      check_failure(got);
      if (got > static_cast<ssize_t>(count)) broken_promise("a read returned more than was asked for", got);
      drain_requests();
    }
    static const char block[64] = "a small buffer to write";
    errno = 0;
    check_failure(vor::remote_write(fd, block, sizeof block));
    drain_requests();
    errno = 0;
    check_failure(vor::remote_close(fd));
  }
  vor::drop_remote_connections();
  if (requests_end >= 0) ::close(requests_end);
  requests_end = -1;
  return 0;
}
