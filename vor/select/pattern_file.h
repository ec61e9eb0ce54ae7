// The include/exclude pattern file (VORXPAT, option -X) and the pattern test.
//
// Each line holds a two-letter code and a pattern:
//   first letter   i include (rescues a file an exclude matched)
//                  x exclude (the file is not selected, with -X)
//                  z no compression (the file is never compressed)
//   second letter  l literal (equal to the whole path)
//                  r regular expression (found anywhere in the path as given)
//                  s shell wildcard (without "/": the last path component)
// Lines beginning with "#" and empty lines are skipped; fields are split as a
// shell would (field_splitting.h).  Literal and wildcard patterns lose their
// "./" or "/" prefix as MATCHLEVEL says.  A wildcard that does not end in "/*"
// gets a companion entry ending in "/*", so that an excluded directory also
// excludes what lies below it.
//
// PatternList owns the entries; this module owns the run's loaded list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vor {

struct PatternEntry {
  char action;     // 'i', 'x' or 'z'
  char language;   // 'l', 'r' or 's'
  std::string pattern;
};

class PatternList {
 public:
  // Adds the entries of one line.  Returns the empty text for a line taken or
  // ignored, else the reason it was refused ("2nd field missing", "1st field
  // incorrect", or the regular-expression or wildcard error).
  std::string add_line(std::string_view line, long match_level);

  // Purpose exclude: true when the file is dropped (an "x" entry matched and
  // no "i" entry rescued it).  On a matching error, *error is set and the
  // answer is true.
  bool excludes(std::string_view path, std::string* error) const;

  // Purpose no-compression: true when a "z" entry matches.  On a matching
  // error, *error is set and the answer is false.
  bool forbids_compression(std::string_view path, long match_level, std::string* error) const;

  const std::vector<PatternEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<PatternEntry> entries_;
};

// Whether `pattern` in `language` ('l', 'r', 's') matches a path: literal and
// wildcard patterns look at `stripped` (the path after the prefix rule), a
// regular expression at `path` as given.  Errors go to *error.
bool pattern_matches(char language, const std::string& pattern, std::string_view stripped,
                     std::string_view path, std::string* error);

// The empty text when `pattern` in `language` is usable, else the regular
// expression's or wildcard's error.
std::string pattern_problem(char language, const std::string& pattern);

// Reads the lines of a pattern file's contents as the loader does: pieces of
// at most 511 bytes up to a line end, without the line end.
std::vector<std::string> pattern_file_lines(std::string_view contents);

// Loads VORXPAT for the run (set-up, with -X or compression).  Refused lines
// are warnings; an unreadable file is an error with -X, and then the pattern
// tests keep everything.
void load_run_patterns();

// The run's pattern tests, reporting matching errors.
bool run_patterns_exclude(const std::string& path);
bool run_patterns_forbid_compression(const std::string& path);

// The run's loaded list (empty when no file was read).
const PatternList& run_patterns();

}  // namespace vor
