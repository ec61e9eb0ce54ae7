/*
 * Serves archive bytes from a file descriptor through a 64 KiB buffer. open uses standard input
 * for "-" or opens the named file, noting its size if it is a regular file. read_bytes hands out
 * buffered bytes and refills only once they are used up. skip_bytes uses buffered bytes first,
 * then seeks a regular file or leaves the rest to the base class, relying on position_ being the
 * offset just past the buffer.
 */
#include "plain_archive_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vor/driver/messages.h"
#include "vor/driver/system_calls.h"

namespace vor {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

PlainArchiveSource::PlainArchiveSource(int fd, bool owned, off_t regular_size)
    : fd_(fd), owned_(owned), regular_size_(regular_size), chunk_(kChunkSize) {}

PlainArchiveSource::~PlainArchiveSource() {
  if (owned_) system_calls.close(fd_);
}

std::unique_ptr<PlainArchiveSource> PlainArchiveSource::open(const std::string& name) {
  if (name == "-")
    return std::unique_ptr<PlainArchiveSource>(new PlainArchiveSource(STDIN_FILENO, false, -1));
  int fd = system_calls.open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    report_message(2, name);
    return nullptr;
  }
  struct stat status{};
  // A failed stat or a non-regular file gives -1, so skips then read instead of seeking.
  off_t regular_size = system_calls.stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)
                           ? status.st_size
                           : -1;
  return std::unique_ptr<PlainArchiveSource>(new PlainArchiveSource(fd, true, regular_size));
}

bool PlainArchiveSource::refill() {
  chunk_used_ = chunk_filled_ = 0;
  for (;;) {
    ssize_t got = system_calls.read(fd_, chunk_.data(), chunk_.size());
    // An interrupted read is retried; errors and end of file both give false and leave the buffer
    // empty.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    chunk_filled_ = static_cast<std::size_t>(got);
    position_ += got;
    return true;
  }
}

std::size_t PlainArchiveSource::read_bytes(char* buffer, std::size_t size) {
  // Returns at most what the buffer holds, perhaps fewer bytes than asked; 0 means end of input or
  // a read error.
  if (chunk_used_ == chunk_filled_ && !refill()) return 0;
  std::size_t length = std::min(size, chunk_filled_ - chunk_used_);
  std::memcpy(buffer, chunk_.data() + chunk_used_, length);
  chunk_used_ += length;
  return length;
}

std::size_t PlainArchiveSource::skip_bytes(std::size_t size) {
  std::size_t buffered = std::min(size, chunk_filled_ - chunk_used_);
  chunk_used_ += buffered;
  std::size_t left = size - buffered;
  if (left == 0) return size;
  if (regular_size_ < 0) return buffered + BlockSource::skip_bytes(left);
  // A regular file: position past what is left, never beyond its end.
  off_t target = std::min<off_t>(position_ + static_cast<off_t>(left), regular_size_);
  if (target < position_ || system_calls.lseek(fd_, target, SEEK_SET) != target)
    return buffered + BlockSource::skip_bytes(left);
  // In the test, skipping 100000 with 5110 of 65536 bytes used takes the 60426 buffered bytes and
  // seeks 39574 more, to offset 105110.
  std::size_t skipped = static_cast<std::size_t>(target - position_);
  position_ = target;
  return buffered + skipped;
}

}  // namespace vor
