// A stand-in for a streaming tape drive at the reading end of a FIFO, for
// bench/double_buffer.  It reads the archive in records of a fixed size
// (20480 bytes by default, vor's buffer size) and, after each record, sleeps
// as long as a drive writing RATE bytes per second would take to write it.
// The pipe is shrunk to one page first, so that the kernel holds almost
// nothing for the writer: whatever smoothing there is must come from the
// writer itself.
//
// Usage: drive_reader FIFO RATE [RECORD_BYTES [STALL_MS]]
//   FIFO   the named pipe to read ("-" reads standard input instead)
//   RATE   the drive's rate in bytes per second; 0 reads as fast as it can
// When FIFO is a path, the pipe is opened without waiting for a writer, made
// one page large, and then "FIFO.ready" is created: a writer started after
// that file exists finds the small pipe from its first byte.
//
// The drive model.  The drive writes a record in d = RECORD_BYTES / RATE
// seconds and streams on without a pause as long as the next record's first
// bytes are in the pipe when it has finished the previous one.  Otherwise it
// stops; the gap is the time from the moment it finished (it asked for more)
// until the first bytes of the next record came, and it starts that record
// then.  Whether data was there is judged when the reader wakes, so a sleep
// that overran its deadline is not charged to the writer.  A record whose
// transfer through the one-page pipe takes longer than d ends the drive's
// write when the transfer ends (five hand-overs between the processes).
//
// A stall: a gap longer than STALL_MS milliseconds (0 or absent: a quarter of
// d): a real streaming drive would have stopped and repositioned its tape.
// The drive starts with the first record's first bytes.
//
// At the end one line "key=value ..." goes to standard output:
//   bytes, records     what was read
//   wall               seconds from the first record's first bytes until the
//                      drive has finished writing the last record
//   busy               seconds the drive spent writing (bytes / RATE)
//   busy_share         busy / wall
//   idle               wall - busy
//   stalls, gaps       the number of stalls, and the seconds of all gaps
//   user, sys          this program's own processor seconds
// With RATE 0 the reader only drains the pipe: wall is from the first bytes
// to the end of the data.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "drive_reader: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleep_until(double when) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(when);
  t.tv_nsec = static_cast<long>((when - static_cast<double>(t.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Opens the FIFO without waiting for a writer, shrinks it to one page, and
// then turns the descriptor back to blocking reads.  Until a writer has
// come, a read would see end of file, so the first record is awaited with
// poll(), which waits for data.
int open_small_fifo(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) fail(path.c_str());
  if (fcntl(fd, F_SETPIPE_SZ, 4096) < 0) fail("F_SETPIPE_SZ");
  int ready = open((path + ".ready").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (ready < 0) fail("ready file");
  close(ready);
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) fail("poll");
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) < 0) fail("F_SETFL");
  return fd;
}

bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Reads up to one whole record; returns its length (short only at the end)
// and sets `first_bytes` to the time its first bytes were read.
size_t read_record(int fd, std::vector<char>& record, double& first_bytes) {
  size_t have = 0;
  while (have < record.size()) {
    ssize_t got = read(fd, record.data() + have, record.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    if (got == 0) break;
    if (have == 0) first_bytes = now();
    have += static_cast<size_t>(got);
  }
  return have;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drive_reader FIFO RATE [RECORD_BYTES [STALL_MS]]\n");
    return 2;
  }
  const std::string path = argv[1];
  const double rate = std::strtod(argv[2], nullptr);
  const size_t record_bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20480;
  const double record_time = rate > 0 ? static_cast<double>(record_bytes) / rate : 0;
  const double stall_limit =
      argc > 4 && std::strtod(argv[4], nullptr) > 0 ? std::strtod(argv[4], nullptr) / 1000.0 : record_time / 4;
  prctl(PR_SET_TIMERSLACK, 1UL);  // wake at the deadline, not up to 50 us later

  int fd = 0;
  if (path == "-") {
    if (fcntl(fd, F_SETPIPE_SZ, 4096) < 0) fail("F_SETPIPE_SZ");
  } else {
    fd = open_small_fifo(path);
  }

  std::vector<char> record(record_bytes);
  unsigned long long bytes = 0, records = 0, stalls = 0;
  double first = 0, drive_free = 0, gaps = 0;
  for (;;) {
    bool waiting = records > 0 && readable_now(fd);
    double first_bytes = 0;
    size_t got = read_record(fd, record, first_bytes);
    if (got == 0) break;
    double start = first_bytes;
    if (records == 0) {
      first = first_bytes;
    } else if (waiting) {
      start = drive_free;
    } else {
      double gap = first_bytes > drive_free ? first_bytes - drive_free : 0;
      gaps += gap;
      if (rate > 0 && gap > stall_limit) ++stalls;
      start = drive_free > first_bytes ? drive_free : first_bytes;
    }
    ++records;
    bytes += got;
    double transferred = now();
    double written = start + (rate > 0 ? static_cast<double>(got) / rate : 0);
    drive_free = written > transferred ? written : transferred;
    if (rate > 0) sleep_until(drive_free);
  }
  double wall = records ? drive_free - first : 0;
  double busy = rate > 0 ? static_cast<double>(bytes) / rate : 0;
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("bytes=%llu records=%llu wall=%.4f busy=%.4f busy_share=%.4f idle=%.4f stalls=%llu gaps=%.4f "
              "user=%.3f sys=%.3f\n",
              bytes, records, wall, busy, wall > 0 ? busy / wall : 0, wall - busy, stalls, gaps,
              seconds_of(self.ru_utime), seconds_of(self.ru_stime));
  return 0;
}
