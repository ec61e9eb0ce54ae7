// The pathname translation table: rewrites path prefixes of archived files as
// they are read back (extraction, listing, difference, inspection), so that a
// tree archived under one directory can be restored under another.
//
// The table file (option -T) holds one entry per line, split into fields as a
// shell would (field_splitting.h):
//   field 1  the prefix as stored in the archive
//   field 2  its replacement
//   field 3  optional; beginning with "f" or "F" it forces the entry past the
//            safety checks (wildcard characters, "dangerous translation",
//            "." as first field, unprintable characters)
// Empty lines, lines beginning with "#" and lines whose first field is "#"
// are ignored.  Lines are read with a 2148-byte buffer, so a longer line
// comes in pieces.
//
// Entries are kept in descending byte order of their first fields with a
// leading "./" or "/" dropped, so that /usr/local is tried before /usr; two
// entries whose first fields are equal that way are refused.  Prefixes are
// compared byte by byte without regard to path components: /usr also matches
// /usrx/y.
//
// This module owns the run's table, which set-up fills from -T and -P A and
// extraction extends when it shortens a directory name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vor/format/file_record.h"

namespace vor {

struct TranslationEntry {
  std::string from;  // prefix as stored in the archive
  std::string to;    // its replacement
  bool reported = false;  // "translating ..." was shown for this entry
};

// What translating one path came to.
struct PathTranslation {
  TranslationEntry* entry = nullptr;  // the entry that matched, or none
  std::string path;                   // the new path when an entry matched
  bool failed = false;                // the new path is unusable
};

class TranslationTable {
 public:
  /// Checks one line of a table file and adds its entry.  Returns the empty
  /// text for a line taken or ignored, else why it was refused.
  std::string add_line(std::string_view line);

  /// Inserts an entry in order; false when its first field is already there.
  bool add(const std::string& from, const std::string& to);

  /// Takes the entry `from` ==> `to` out; false when there is none.
  bool remove(const std::string& from, const std::string& to);

  /// Looks `path` up with the prefix rule at `match_level`.  No entry matches
  /// ".", "/", "./" or a path containing "//".
  PathTranslation translate(const std::string& path, long match_level);

  bool empty() const { return entries_.empty(); }
  const std::vector<TranslationEntry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<TranslationEntry> entries_;
};

// Longest path a translation may produce (a terminating NUL makes 1024).
inline constexpr std::size_t kLongestTranslatedPath = 1023;

/// Adds the lines of a table file's contents to the run's table, reporting
/// each refused line; false when any line was refused.
bool load_translation_text(std::string_view contents);

/// Set-up for -T: loads the file into the run's table.  An unreadable file,
/// or a file with refused lines (after all its lines were read), ends the run.
void load_run_translations(const std::string& path);

/// Adds an entry to the run's table (-P A, shortened directory names); false
/// for a duplicate.
bool add_run_translation(const std::string& from, const std::string& to);

/// Takes the entry `from` ==> `to` out of the run's table, if it is there.
void remove_run_translation(const std::string& from, const std::string& to);

/// True when the run's table has entries.
bool translation_active();

/// Translates the path and link name of a file read from the archive; false
/// when the file is not to be handled.  With `report`, the first use of each
/// entry is shown and logged.  A symbolic link's target is translated only
/// with -Q S; a hard link's always.  A link name that cannot be translated is
/// reported and kept.
bool translate_record(FileRecord& record, bool report);

/// The table report of -hh with -T: a title line, then one line per entry.
void show_translation_table();

/// The run's table (tests look at it and empty it).
TranslationTable& run_translations();

}  // namespace vor
