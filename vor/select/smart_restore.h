// The smart-restore patterns: which files extraction replaces through a
// temporary name even when they are not busy (shared libraries, whose users
// keep the old copy they have mapped).
//
// The pattern file (VORSMARTREST) holds one entry a line: a type letter and
// a pattern, split into fields as a shell would (field_splitting.h):
//   l  literal: the path after the MATCHLEVEL prefix rule equals the pattern
//   r  regular expression: found anywhere in the path
//   s  shell wildcard: without "/" it is matched against the last component
// Lines that are empty or begin with "#" are skipped; a bad line is warning
// 234 and is left out.  When the file cannot be read, warning 233 and the
// two built-in entries "*.so" and "*.so.*" stand in for it.
//
// SmartRestoreList owns the entries; the extraction pass keeps one list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vor {

struct SmartRestoreEntry {
  char kind;  // 'l', 'r' or 's'
  std::string pattern;
};

class SmartRestoreList {
 public:
  /// Adds one line; the empty text when it was taken or ignored, else why it
  /// was refused ("2nd field missing", "1st field incorrect", or the
  /// regular-expression or wildcard error).
  std::string add_line(std::string_view line);
  /// The two built-in entries used when no pattern file can be read.
  void use_built_in_entries();
  /// Whether some entry matches `path`.
  bool matches(const std::string& path) const;

  const std::vector<SmartRestoreEntry>& entries() const { return entries_; }

 private:
  std::vector<SmartRestoreEntry> entries_;
};

/// Reads the pattern file at `path` into a new list, reporting bad lines
/// (234) and an unreadable file (233, then the built-in entries).
SmartRestoreList load_smart_restore_patterns(const std::string& path);

}  // namespace vor
