// Opens and reads of files on disk bounded by a time limit.
//
// A file that hangs (a dead NFS server, an automount point) must not hang vor:
// these calls give up when their limit passes, report nothing but the
// timed-out open, and leave timed_out() true.  A limit of 0 seconds means
// none.  Reads get one extra second for every 1000 bytes.  The archive device
// has its own timed open and transfer, through its operations table.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vor {

// Opens `path`; -1 when the open fails or times out (message 152).
int timed_open(const std::string& path, int flags, mode_t mode, unsigned seconds);

// One read; -1 with errno set when it fails or times out.
ssize_t timed_read(int fd, void* buffer, std::size_t count, unsigned seconds);

// True when the last bounded call gave up because its limit passed.
bool timed_out();

// The test read of a file before it is archived: `count` bytes within five
// seconds (plus one per 1000 bytes), then back to the file's start.  A failing
// seek reports message 38 and makes the result -1; errno is the read's.
ssize_t test_read(int fd, const std::string& path, void* buffer, std::size_t count);

}  // namespace vor
