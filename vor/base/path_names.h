// Path names as vor stores them: at most 1023 characters, and their depth
// below the starting point (compared with the -U limit).
#pragma once

#include <string>
#include <string_view>

namespace vor {

inline constexpr std::size_t kMaxPathLength = 1023;

// Copies at most 1023 characters of `source`; a longer one reports message 14
// and keeps the cut copy.  False when it had to be cut.
bool copy_path(std::string* destination, std::string_view source);

// The number of "/" after a leading "./" or "/"; -1 for an empty path.
int path_depth(std::string_view path);

}  // namespace vor
