/*
 * Cuts an over-long last path component to eleven characters plus the path's last two. It tries
 * counter-derived letters until lstat finds no file there, then renames the record, warns and, for
 * a directory, adds a run translation. The counter persists across calls.
 */
#include "vor/archive/name_shortening.h"

#include <sys/stat.h>

#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/system_calls.h"
#include "vor/select/path_translation.h"

namespace vor {
namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned kCounterValues = 676;  // 26 * 26
constexpr int kTries = 101;
constexpr std::size_t kKeptCharacters = 11;

unsigned shortening_counter = 0;

bool exists(const std::string& path) {
  struct stat status{};
  return system_calls.lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::string shortened_path(const std::string& path, long max_length, unsigned k) {
  std::size_t slash = path.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string component = path.substr(start);
  if (component.size() < kKeptCharacters) return path;
  // When the component is exactly one character too long, only the 11th character changes;
  // otherwise the 10th and 11th take k / 26 and k % 26, so k 27 gives "BB".
  if (component.size() == static_cast<std::size_t>(max_length) + 1) {
    component[10] = kLetters[k % 26];
  } else {
    component[9] = kLetters[k / 26];
    component[10] = kLetters[k % 26];
  }
  // The last two characters of the whole path are appended, which gives a 13-character component.
  return path.substr(0, start) + component.substr(0, kKeptCharacters) + path.substr(path.size() - 2);
}

bool shorten_long_name(FileRecord& record) {
  long max_length = global_params.MAXFILENAMELEN;
  std::size_t slash = record.path.rfind('/');
  std::size_t length = record.path.size() - (slash == std::string::npos ? 0 : slash + 1);
  if (max_length <= 0 || length <= static_cast<std::size_t>(max_length) || length < kKeptCharacters)
    return false;
  const std::string old_path = record.path;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    unsigned k = shortening_counter;
    // The counter advances on every try, whether the name is free or taken, so the next file
    // resumes after the last value tried.
    shortening_counter = (shortening_counter + 1) % kCounterValues;
    std::string candidate = shortened_path(old_path, max_length, k);
    if (exists(candidate)) continue;
    record.path = candidate;
    report_message(204, old_path, candidate);
    if (S_ISDIR(record.status.mode)) add_run_translation(old_path, candidate);
    return true;
  }
  return false;
}

void reset_shortening_counter() { shortening_counter = 0; }

}  // namespace vor
