#include "vor/archive/restore_boundary.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "vor/base/system_calls.h"

namespace vor {
namespace {

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Calls `visit` with each component of `path` (empty ones included) until
// it answers true; true when one did.
template <typename Visit>
bool any_component(std::string_view path, Visit visit) {
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view component = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (visit(component)) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// With -P A an absolute name that no translation entry took (one the table
// leaves alone, such as "//etc/passwd") would stay absolute: the operator's
// table chose no place for it.
bool stays_absolute(const std::string& archived, const std::string& translated, bool relative_names) {
  return relative_names && is_absolute(translated) && translated == archived;
}

// The directory holding `path`, "." for a name without one.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The longest leading part of `directory` that exists, "." when none does:
// what lies below it is still to be made, as real directories.
std::string existing_part(const std::string& directory) {
  std::string found = ".";
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = directory.find('/', start);
    std::string prefix = directory.substr(0, slash);
    struct stat status{};
    if (!prefix.empty()) {
      if (system_calls.lstat(prefix.c_str(), &status) != 0) return found;
      found = prefix;
    }
    if (slash == std::string::npos) return found;
    start = slash + 1;
  }
}

bool within(const std::string& resolved, const std::string& root) {
  if (root == "/") return true;
  return resolved.compare(0, root.size(), root) == 0 &&
         (resolved.size() == root.size() || resolved[root.size()] == '/');
}

}  // namespace

RestoreRoot resolve_restore_root() {
  RestoreRoot root;
  char resolved[PATH_MAX];
  if (system_calls.realpath(".", resolved) != nullptr) root.resolved = resolved;
  else root.error = errno != 0 ? errno : ENOENT;
  return root;
}

int parents_leave_restore(const std::string& path, const RestoreRoot& root) {
  if (is_absolute(path)) return 0;
  if (root.resolved.empty()) return root.error;
  std::string directory = directory_of(path);
  char resolved[PATH_MAX];
  if (system_calls.realpath(directory.c_str(), resolved) == nullptr) {
    // A directory still to be made: what exists above it decides (a dangling
    // symbolic link there is refused, as it cannot be resolved).
    if (errno != ENOENT) return errno;
    if (system_calls.realpath(existing_part(directory).c_str(), resolved) == nullptr) return errno;
  }
  return within(resolved, root.resolved) ? 0 : ELOOP;
}

bool has_parent_component(std::string_view path) {
  return any_component(path, [](std::string_view component) { return component == ".."; });
}

bool names_the_root(std::string_view path) {
  if (!is_absolute(path)) return false;
  return !any_component(path, [](std::string_view component) { return !component.empty() && component != "."; });
}

BoundaryVerdict check_restore_boundary(const RestoreNames& names) {
  BoundaryVerdict verdict;
  if (names.relative_names && names_the_root(names.archived_path)) {
    verdict.kind = BoundaryVerdict::kArchiveRoot;
    return verdict;
  }
  verdict.kind = BoundaryVerdict::kOutside;
  if (has_parent_component(names.archived_path)) {
    verdict.offending = names.archived_path;
    return verdict;
  }
  if (stays_absolute(names.archived_path, names.path, names.relative_names)) {
    verdict.offending = names.archived_path;
    return verdict;
  }
  // A hard-link target is judged as the name is: as the archive holds it,
  // then as the translation leaves it.
  bool hard_link = !names.archived_link_name.empty();
  if (hard_link && has_parent_component(names.archived_link_name)) {
    verdict.offending = names.archived_link_name;
    return verdict;
  }
  if (hard_link && stays_absolute(names.archived_link_name, names.link_name, names.relative_names)) {
    verdict.offending = names.link_name;
    return verdict;
  }
  if (hard_link && !is_absolute(names.path) && is_absolute(names.link_name)) {
    verdict.offending = names.link_name;
    return verdict;
  }
  verdict.kind = BoundaryVerdict::kInside;
  return verdict;
}

}  // namespace vor
