/*
 * Allocation without exceptions for the run's buffers, and a byte-by-byte scan for all-zero data.
 */
#include "vor/base/buffers.h"

#include <cerrno>
#include <new>

#include "vor/base/messages.h"
#include "vor/base/run_exit.h"

namespace vor {

std::unique_ptr<char[]> try_allocate(std::size_t size) {
  // A size of 0 asks for one byte, so success always yields a non-null pointer.
  return std::unique_ptr<char[]>(new (std::nothrow) char[size == 0 ? 1 : size]);
}

std::unique_ptr<char[]> must_allocate(std::size_t size) {
  std::unique_ptr<char[]> memory = try_allocate(size);
  if (memory == nullptr) {
    // The report is made with ENOMEM as the current errno.
    errno = ENOMEM;
    report_message(35, static_cast<unsigned>(size));
    finish_run();
  }
  return memory;
}

bool is_all_zero(const void* buffer, std::size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace vor
