// Memory for the run's buffers, and a test for all-zero data.
//
// vor takes its buffers once and keeps them for the run; running out of memory
// ends the run with message 35.  Sparse data is recognised by blocks that are
// all zero.
#pragma once

#include <cstddef>
#include <memory>

namespace vor {

// `size` bytes, or message 35 and the end of the run.
std::unique_ptr<char[]> must_allocate(std::size_t size);

// `size` bytes, or nullptr (nothing reported).
std::unique_ptr<char[]> try_allocate(std::size_t size);

// True when every byte of `buffer` is 0.
bool is_all_zero(const void* buffer, std::size_t length);

}  // namespace vor
