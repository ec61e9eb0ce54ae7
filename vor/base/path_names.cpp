/*
 * Limits path names to kMaxPathLength characters and measures how deep a path is by counting its
 * slashes.
 */
#include "vor/base/path_names.h"

#include <algorithm>

#include "vor/base/messages.h"

namespace vor {

bool copy_path(std::string* destination, std::string_view source) {
  bool fits = source.size() <= kMaxPathLength;
  if (!fits) report_message(14, std::string(source), static_cast<int>(kMaxPathLength));
  destination->assign(source.substr(0, kMaxPathLength));
  return fits;
}

int path_depth(std::string_view path) {
  if (path.empty()) return -1;
  // Only one leading "./" or "/" is dropped, so ".//a" has depth 1 and "../a" counts its slash.
  if (path.substr(0, 2) == "./") path.remove_prefix(2);
  else if (path[0] == '/') path.remove_prefix(1);
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace vor
