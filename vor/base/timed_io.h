// Opens, reads and writes bounded by a time limit.
//
// A device that hangs (a tape drive without a medium, a dead NFS server) must
// not hang vor: these calls give up when their limit passes, report nothing
// but the timed-out open, and leave timed_out() true.  A limit of 0 seconds
// means none.  Reads and writes get one extra second for every 1000 bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vor {

// Opens `path`; -1 when the open fails or times out (message 152).
int timed_open(const std::string& path, int flags, mode_t mode, unsigned seconds);

// Up to `attempts` timed opens one second apart; stops at the first success
// or when a failed try left errno at 0.
int timed_open_retry(const std::string& path, int flags, mode_t mode, unsigned seconds,
                     int attempts);

// One read or write; -1 with errno set when it fails or times out.
ssize_t timed_read(int fd, void* buffer, std::size_t count, unsigned seconds);
ssize_t timed_write(int fd, const void* buffer, std::size_t count, unsigned seconds);

// True when the last bounded call gave up because its limit passed.
bool timed_out();

// The test read of a file before it is archived: `count` bytes within five
// seconds (plus one per 1000 bytes), then back to the file's start.  A failing
// seek reports message 38 and makes the result -1; errno is the read's.
ssize_t test_read(int fd, const std::string& path, void* buffer, std::size_t count);

}  // namespace vor
