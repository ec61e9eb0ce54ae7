/*
 * Reads archive bytes from a descriptor through the system-call table, retrying interrupted reads;
 * any other failure reads as zero bytes, like end of input.
 */
#include "descriptor_source.h"

#include <cerrno>

#include "vor/driver/system_calls.h"

namespace vor {

std::size_t DescriptorSource::read_bytes(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = system_calls.read(fd_, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

}  // namespace vor
