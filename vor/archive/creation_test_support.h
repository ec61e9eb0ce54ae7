// Test support for in-process creation runs: a fresh run set-up, and a watch
// on the reads of one named file through the system-call table, so that a
// test can make that file misbehave (shrink, grow, fail, change) while the
// rest of the run uses the real calls.  Owns the watched name, the descriptor
// it was opened on and the count of bytes given so far.
#pragma once

#include <fcntl.h>

#include <string>

#include "vor/select/file_selection.h"
#include "vor/device/archive_device.h"
#include "vor/device/process_state.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor::watched_file {

inline SystemCalls real_calls = real_system_calls();
inline std::string watched_path;
inline int watched_fd = -1;
inline long bytes_given = 0;

// An open that remembers the descriptor of the watched file when it is opened
// for reading, and starts its count again.
inline int watching_open(const char* path, int flags, mode_t mode) {
  int fd = real_calls.open(path, flags, mode);
  if (watched_path == path && (flags & O_ACCMODE) == O_RDONLY) {
    watched_fd = fd;
    bytes_given = 0;
  }
  return fd;
}

}  // namespace vor::watched_file

namespace vor {

// Resets the run-wide state and configures a quiet creation run onto
// `archive` with a 20480-byte buffer and fixed process id and start time.
inline void start_creation_test_run(const std::string& archive) {
  reset_process_state();
  run_state().buffer_size = 20480;
  run_state().no_interaction = true;
  run_config.options.pid = 4242;
  run_config.options.start_time = 1700000000;
  run_state().archive = archive;
}

}  // namespace vor
