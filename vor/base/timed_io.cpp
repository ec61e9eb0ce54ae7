/*
 * Bounds opens and reads by wrapping each call in an AlarmLimit and repeating it after
 * interruptions until it finishes or the limit expires. The outcome of the last bounded call is
 * kept in one file-level flag that timed_out() reads, so each call overwrites the previous result.
 */
#include "vor/base/timed_io.h"

#include <unistd.h>

#include <cerrno>

#include "vor/base/messages.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

constexpr unsigned kTestReadSeconds = 5;

bool last_timed_out = false;

unsigned long limit_for_transfer(unsigned seconds, std::size_t count) {
  if (seconds == 0) return 0;
  // Returns milliseconds. Example: 3 seconds for 16 bytes gives 3016.
  return seconds * 1000UL + count;  // one second for every 1000 bytes
}

// Repeats `call` while it is interrupted by other signals; gives up when the
// limit passed.
template <typename Call>
auto call_within(unsigned long milliseconds, Call call) -> decltype(call()) {
  // Cleared before the limit starts, so a call that succeeds reports no timeout.
  last_timed_out = false;
  AlarmLimit limit(milliseconds);
  for (;;) {
    auto result = call();
    // With no limit, an EINTR goes back to the caller unchanged, because this call set no alarm.
    if (result >= 0 || errno != EINTR || milliseconds == 0) return result;
    // An EINTR before expiry came from some other signal, so the call is made again.
    if (limit.expired()) {
      last_timed_out = true;
      return -1;
    }
  }
}

}  // namespace

bool timed_out() { return last_timed_out; }

int timed_open(const std::string& path, int flags, mode_t mode, unsigned seconds) {
  int fd = call_within(seconds * 1000UL, [&] { return system_calls.open(path.c_str(), flags, mode); });
  if (last_timed_out) {
    report_message(152, path);
    // A timed-out open always leaves EINTR for the caller, set after the report.
    errno = EINTR;
  }
  return fd;
}

ssize_t timed_read(int fd, void* buffer, std::size_t count, unsigned seconds) {
  ssize_t got = call_within(limit_for_transfer(seconds, count),
                            [&] { return system_calls.read(fd, buffer, count); });
  if (last_timed_out) errno = EINTR;
  return got;
}

ssize_t test_read(int fd, const std::string& path, void* buffer, std::size_t count) {
  ssize_t got = timed_read(fd, buffer, count, kTestReadSeconds);
  // Kept across the seek, which may change errno. Example: on a pipe the read succeeds, the seek
  // fails, and the result is -1 with the read's errno.
  int read_errno = errno;
  if (system_calls.lseek(fd, 0, SEEK_SET) < 0) {
    report_message(38, path);
    got = -1;
  }
  errno = read_errno;
  return got;
}

}  // namespace vor
