/*
 * Answers whether the real user may reach a path. check_access() first asks readlink() whether the
 * path is a symbolic link; if it is not, the path goes to plain_access(), which asks access().
 * check_dir_access() runs check_access() on the directory that holds the path. Every answer passes
 * through checked(), which reports a refusal only when the caller asks for it.
 */
#include "vor/base/access_checks.h"

#include <unistd.h>

#include "vor/base/messages.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// Only exact matches choose 57 or 58: a combined value such as kMayRead|kMayWrite (6) reports 12.
void report_refusal(const std::string& path, int how) {
  if (how == kMayRead) report_message(58, path);
  else if (how == kMayWrite) report_message(57, path);
  else report_message(12, path);
}

bool is_symbolic_link(const std::string& path) {
  char target[1024];
  // Only the return value is used: readlink() succeeds only on a symbolic link, and the target
  // text is thrown away.
  return system_calls.readlink(path.c_str(), target, sizeof target) >= 0;
}

bool checked(const std::string& path, int how, bool allowed, bool report) {
  if (!allowed && report) report_refusal(path, how);
  return allowed;
}

}  // namespace

bool plain_access(const std::string& path, int how, bool report) {
  return checked(path, how, system_calls.access(path.c_str(), how) == 0, report);
}

bool check_access(const std::string& path, int how, bool report) {
  if (!is_symbolic_link(path)) return plain_access(path, how, report);
  // access() follows the link: a write needs a target that exists and is writable.
  bool allowed = how != kMayWrite || system_calls.access(path.c_str(), W_OK) == 0;
  return checked(path, how, allowed, report);
}

std::string holding_directory(const std::string& path) {
  // "a//" gives slash 2 and returns "a/", since only the last "/" is cut.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool check_dir_access(const std::string& path, int how, bool report) {
  // Message 34 is reported even when `report` is false.
  if (path.empty()) {
    report_message(34, "dir_access");
    return false;
  }
  return check_access(holding_directory(path), how, report);
}

}  // namespace vor
