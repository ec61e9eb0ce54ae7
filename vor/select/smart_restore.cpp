/*
 * Builds a list of restore patterns and tests paths against it: load_smart_restore_patterns reads
 * a pattern file and passes each remaining line to add_line, which checks the type letter and the
 * pattern and keeps accepted entries in order, and matches tries a path against each kept entry
 * until one matches.
 */
#include "vor/select/smart_restore.h"

#include <cstring>

#include "vor/base/field_splitting.h"
#include "vor/select/pattern_file.h"
#include "vor/base/text_file.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/select/name_tree.h"

namespace vor {
namespace {

// A longer pattern field is cut to its first 1023 characters.
constexpr std::size_t kMaxPattern = 1023;
constexpr std::size_t kEntryGrowth = 128;

bool valid_kind(const std::string& field) {
  return field.size() == 1 && std::strchr("lrs", field[0]) != nullptr;
}

}  // namespace

std::string SmartRestoreList::add_line(std::string_view line) {
  std::vector<std::string> fields = split_fields(line);
  if (fields.empty()) return {};
  if (fields.size() == 1) return fields[0][0] == '#' ? std::string() : "2nd field missing";
  if (!valid_kind(fields[0])) return "1st field incorrect";
  char kind = fields[0][0];
  std::string pattern = fields[1].substr(0, kMaxPattern);
  // Literal patterns get the same MATCHLEVEL stripping that matches applies to paths, so both
  // sides are compared in the same form.
  if (kind == 'l') pattern = strip_match_prefix(pattern, global_params.MATCHLEVEL);
  std::string problem = pattern_problem(kind, pattern);
  if (!problem.empty()) return problem;
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + kEntryGrowth);
  entries_.push_back({kind, pattern});
  return {};
}

void SmartRestoreList::use_built_in_entries() {
  add_line("s\t*.so");
  add_line("s\t*.so.*");
}

bool SmartRestoreList::matches(const std::string& path) const {
  std::string stripped = strip_match_prefix(path, global_params.MATCHLEVEL);
  for (const SmartRestoreEntry& entry : entries_) {
    std::string error;
    if (pattern_matches(entry.kind, entry.pattern, stripped, path, &error)) return true;
  }
  return false;
}

SmartRestoreList load_smart_restore_patterns(const std::string& path) {
  SmartRestoreList list;
  std::string contents;
  // An unreadable file yields warning 233 and the two built-in wildcard entries instead of an
  // empty list.
  if (!read_text_file(path, &contents)) {
    report_message(233, path);
    list.use_built_in_entries();
    return list;
  }
  for (const std::string& line : pattern_file_lines(contents)) {
    if (line.empty() || line[0] == '#') continue;
    std::string problem = list.add_line(line);
    // A refused line is reported with its reason and left out, and loading goes on with the next
    // line.
    if (!problem.empty()) report_message(234, problem, line);
  }
  return list;
}

}  // namespace vor
