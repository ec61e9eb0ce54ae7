#include "plain_archive_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vor/driver/messages.h"
#include "vor/driver/system_calls.h"

namespace vor {

PlainArchiveSource::~PlainArchiveSource() {
  if (owned_) system_calls.close(fd_);
}

std::unique_ptr<PlainArchiveSource> PlainArchiveSource::open(const std::string& name) {
  if (name == "-") return std::unique_ptr<PlainArchiveSource>(new PlainArchiveSource(STDIN_FILENO, false));
  int fd = system_calls.open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    report_message(2, name);
    return nullptr;
  }
  return std::unique_ptr<PlainArchiveSource>(new PlainArchiveSource(fd, true));
}

std::size_t PlainArchiveSource::read_bytes(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = system_calls.read(fd_, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

}  // namespace vor
