/*
 * Turns pattern file lines into PatternList entries and answers two questions: whether a path is
 * excluded and whether it must not be compressed. Matching is chosen by language: a literal is
 * compared whole with the prefix-stripped path, a regular expression is searched for in the path
 * as given, and a wildcard is matched against the stripped path. load_run_patterns fills the
 * module-wide list from VORXPAT and sets patterns_loaded. The run_patterns_* functions answer
 * false until a file has been read, and they report matching errors as message 175.
 */
#include "vor/select/pattern_file.h"

#include <cerrno>
#include <cstring>

#include "vor/base/field_splitting.h"
#include "vor/select/regular_expression.h"
#include "vor/base/text_file.h"
#include "vor/select/wildcard_match.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/select/name_tree.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// The loader reads pieces of at most 511 bytes per line. Longer patterns are cut to 1023 bytes,
// and the entry vector grows in steps of 128.
constexpr std::size_t kLineBuffer = 512;
constexpr std::size_t kMaxPattern = 1023;
constexpr std::size_t kEntryGrowth = 128;

// The run's list and whether a pattern file was read.
PatternList loaded_patterns;
// This flag tells an unread file apart from a file that yielded no entries, since only a read file
// makes the tests apply.
bool patterns_loaded = false;

bool valid_code(const std::string& code) {
  return code.size() == 2 && std::strchr("ixz", code[0]) != nullptr && std::strchr("lrs", code[1]) != nullptr;
}

bool ends_with_slash_star(const std::string& pattern) {
  int error = 0;
  return search_alternatives(pattern, ".*/\\*$", &error) >= 0;
}

bool entry_matches(const PatternEntry& entry, std::string_view stripped, std::string_view path,
                   std::string* error) {
  return pattern_matches(entry.language, entry.pattern, stripped, path, error);
}

}  // namespace

// A regular expression is checked by compiling its alternatives. A wildcard is checked by matching
// a fixed text and watching only for a parse error. Literals are always usable.
std::string pattern_problem(char language, const std::string& pattern) {
  if (language == 'r') {
    int error = check_alternatives(pattern);
    return error == kRegexOk ? std::string() : regex_error_text(error);
  }
  if (language == 's') {
    const char* error = nullptr;
    if (match_wildcard("PARSE TEST", pattern, true, &error) == WildcardResult::kError) return error;
  }
  return {};
}

std::string PatternList::add_line(std::string_view line, long match_level) {
  std::vector<std::string> fields = split_fields(line);
  if (fields.empty()) return {};
  if (fields.size() == 1) return fields[0][0] == '#' ? std::string() : "2nd field missing";
  const std::string& code = fields[0];
  if (!valid_code(code)) return "1st field incorrect";
  std::string pattern = fields[1].substr(0, kMaxPattern);
  if (code[1] != 'r') pattern = strip_match_prefix(pattern, match_level);
  std::string problem = pattern_problem(code[1], pattern);
  if (!problem.empty()) return problem;
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + kEntryGrowth);
  entries_.push_back({code[0], code[1], pattern});
  if (code[1] == 's' && !ends_with_slash_star(pattern)) entries_.push_back({code[0], code[1], pattern + "/*"});
  return {};
}

bool pattern_matches(char language, const std::string& pattern, std::string_view stripped,
                     std::string_view path, std::string* error) {
  switch (language) {
    case 'l':
      return stripped == pattern;
    case 'r': {
      int regex_error = 0;
      long offset = search_alternatives(path, pattern, &regex_error);
      if (regex_error != kRegexOk) *error = regex_error_text(regex_error);
      return offset >= 0;
    }
    default: {
      const char* wildcard_error = nullptr;
      WildcardResult result = match_wildcard(stripped, pattern, true, &wildcard_error);
      if (result == WildcardResult::kError) *error = wildcard_error;
      return result == WildcardResult::kMatched;
    }
  }
}

// The path is always stripped at level 2 here, whatever MATCHLEVEL is. "z" entries are skipped.
// The first "x" entry that matches settles the answer: any "i" entry anywhere in the list that
// matches rescues the path. *error must be empty on entry, because any text in it is taken as a
// matching error, which answers true.
bool PatternList::excludes(std::string_view path, std::string* error) const {
  std::string stripped = strip_match_prefix(std::string(path), 2);
  for (const PatternEntry& entry : entries_) {
    if (entry.action == 'z') continue;
    bool matched = entry_matches(entry, stripped, path, error);
    if (!error->empty()) return true;
    if (!matched || entry.action != 'x') continue;
    for (const PatternEntry& rescue : entries_) {
      if (rescue.action != 'i') continue;
      bool rescued = entry_matches(rescue, stripped, path, error);
      if (!error->empty()) return true;
      if (rescued) return false;
    }
    return true;
  }
  return false;
}

// Only "z" entries count, stripped at the caller's level, and the first one that matches answers
// true. A matching error answers false, so the file may still be compressed.
bool PatternList::forbids_compression(std::string_view path, long match_level, std::string* error) const {
  std::string stripped = strip_match_prefix(std::string(path), match_level);
  for (const PatternEntry& entry : entries_) {
    if (entry.action != 'z') continue;
    bool matched = entry_matches(entry, stripped, path, error);
    if (!error->empty()) return false;
    if (matched) return true;
  }
  return false;
}

std::vector<std::string> pattern_file_lines(std::string_view contents) {
  return buffered_lines(contents, kLineBuffer);
}

// The old list is cleared first, so a reload never mixes files. A missing file is reported (140)
// only when patterns are in use. A read file sets the flag even if every line is refused with
// message 141.
void load_run_patterns() {
  loaded_patterns.clear();
  patterns_loaded = false;
  const std::string& path = global_params.VORXPAT;
  std::string contents;
  if (!read_text_file(path, &contents)) {
    if (run_options().use_patterns) report_message(140, path);
    return;
  }
  patterns_loaded = true;
  for (const std::string& line : pattern_file_lines(contents)) {
    if (line.empty() || line[0] == '#') continue;
    std::string problem = loaded_patterns.add_line(line, global_params.MATCHLEVEL);
    if (!problem.empty()) report_message(141, line, problem);
  }
}

bool run_patterns_exclude(const std::string& path) {
  if (!patterns_loaded) return false;
  std::string error;
  bool drop = loaded_patterns.excludes(path, &error);
  if (!error.empty()) report_message(175, path, error);
  return drop;
}

bool run_patterns_forbid_compression(const std::string& path) {
  if (!patterns_loaded) return false;
  std::string error;
  bool forbid = loaded_patterns.forbids_compression(path, global_params.MATCHLEVEL, &error);
  if (!error.empty()) report_message(175, path, error);
  return forbid;
}

const PatternList& run_patterns() { return loaded_patterns; }

}  // namespace vor
