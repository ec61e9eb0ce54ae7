/*
 * Holds the run's pathname translation table and rewrites the paths and link names of records read
 * back from an archive. Lines are checked and inserted in descending order of their
 * prefix-stripped first fields, so a longer prefix is tried before a shorter one it starts with.
 * translate_record looks up the record path and then, where allowed, the link name. It announces
 * each entry on first use and refuses records whose new path is unusable.
 */
#include "vor/select/path_translation.h"

#include <sys/stat.h>

#include <algorithm>

#include "vor/base/field_splitting.h"
#include "vor/base/text_file.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/select/name_tree.h"

namespace vor {
namespace {

// A table line is read with a buffer of this many bytes.
constexpr std::size_t kTableLineBuffer = 2148;

// Entries are ordered and told apart by their first fields at this level of
// the prefix rule, whatever MATCHLEVEL says.
constexpr long kOrderingLevel = 2;

// The run's table, filled by the load and add functions and read by translate_record and
// show_translation_table.
TranslationTable loaded_table;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with_slash(std::string_view text) { return !text.empty() && text.back() == '/'; }

// ".", "/" and "./" name the top of a tree and are never rewritten, nor made.
bool names_the_top(std::string_view path) { return path == "." || path == "/" || path == "./"; }

// Only bytes 0x20 through 0x7e count as printable.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7f;
  });
}

// Only the first character of the third field is looked at.
bool forced(const std::vector<std::string>& fields) {
  return fields.size() > 2 && (fields[2][0] == 'f' || fields[2][0] == 'F');
}

// The checks a forced entry skips; the empty text when the entry passes.
std::string safety_problem(const std::string& from, const std::string& to) {
  if (from.find_first_of("*?") != std::string::npos || to.find_first_of("*?") != std::string::npos)
    return "cannot use \"*\" or \"?\" chars";
  // Example: "usr/" ==> "opt" is refused because the slash would be lost from every translated
  // path.
  if (ends_with_slash(from) && !ends_with_slash(to)) return "dangerous translation";
  if (contains(to, "/./") || contains(to, "..")) return "dangerous translation";
  if (from == ".") return "first field is \".\"";
  if (!printable(to)) return "second field contanis unprintable character";
  return {};
}

std::string ordering_key(const std::string& from) { return strip_match_prefix(from, kOrderingLevel); }

// "translating ..." on the listing stream and in the log, once per entry.
void announce(TranslationEntry& entry, bool report) {
  if (!report || entry.reported) return;
  entry.reported = true;
  report_message(215, entry.from, entry.to);
  report_message(216, entry.from, entry.to);
}

bool translates_link(const FileRecord& record) {
  // A record with no link name has nothing to translate. A hard link's name is always translated,
  // and a symbolic link's only with quirk 'S'.
  if (record.link_name.empty()) return false;
  return !S_ISLNK(record.status.mode) || run_options().quirk[static_cast<unsigned char>('S')];
}

}  // namespace

std::string TranslationTable::add_line(std::string_view line) {
  // Blank and comment lines are ignored before splitting and are not reported.
  if (line.empty() || line[0] == '#') return {};
  std::vector<std::string> fields = split_fields(line);
  if (!fields.empty() && fields[0] == "#") return {};
  // Reached for a line that splitting turns into no fields.
  if (fields.empty()) return "1st field is NULL";
  if (fields.size() < 2) return "missing 2nd field";
  const std::string& from = fields[0];
  const std::string& to = fields[1];
  // Made before the forced check, so even a forced entry cannot put "//" in its replacement.
  if (contains(to, "//")) return "illegal char sequence in 2nd field";
  if (!forced(fields)) {
    std::string problem = safety_problem(from, to);
    if (!problem.empty()) return problem;
  }
  if (!add(from, to)) return "duplicate first field";
  return {};
}

bool TranslationTable::add(const std::string& from, const std::string& to) {
  std::string key = ordering_key(from);
  // The entry goes before the first entry whose key is not greater than its own. Example: with
  // keys "usr/local" and "usr", adding "/usr/lib" (key "usr/lib") lands between them.
  auto place = std::find_if(entries_.begin(), entries_.end(),
                            [&key](const TranslationEntry& entry) { return ordering_key(entry.from) <= key; });
  // Keys descend, so an equal key can only be at place; "./usr" and "/usr" both have the key "usr"
  // and clash.
  if (place != entries_.end() && ordering_key(place->from) == key) return false;
  entries_.insert(place, TranslationEntry{from, to, false});
  return true;
}

bool TranslationTable::remove(const std::string& from, const std::string& to) {
  // Both fields must match exactly, and only the first such entry is removed.
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const TranslationEntry& entry) {
    return entry.from == from && entry.to == to;
  });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

PathTranslation TranslationTable::translate(const std::string& path, long match_level) {
  PathTranslation result;
  if (names_the_top(path) || contains(path, "//")) return result;
  std::string stripped = strip_match_prefix(path, match_level);
  for (TranslationEntry& entry : entries_) {
    std::string rest;
    // The raw prefix is tried first. With a nonzero level, both sides are then compared stripped.
    // Example at level 2: "./usr/lib/x" against "/usr" compares "usr/lib/x" with "usr", leaves
    // "/lib/x", and with "/opt" gives "/opt/lib/x". At level 1, "/usr" keeps its slash and does
    // not match.
    if (starts_with(path, entry.from)) {
      rest = path.substr(entry.from.size());
    } else if (match_level > 0) {
      std::string stripped_from = strip_match_prefix(entry.from, match_level);
      if (!starts_with(stripped, stripped_from)) continue;
      rest = stripped.substr(stripped_from.size());
    } else {
      continue;
    }
    result.entry = &entry;
    result.path = entry.to + rest;
    if (result.path.size() > kLongestTranslatedPath) {
      result.path.resize(kLongestTranslatedPath);
      result.failed = true;
    }
    // A join can double a slash: "usr" ==> "opt/" turns "usr/x" into "opt//x", which is marked
    // failed.
    if (contains(result.path, "//")) result.failed = true;
    return result;
  }
  return result;
}

bool load_translation_text(std::string_view contents) {
  bool all_taken = true;
  // Each line is checked and reported even after a refusal, so all problems are shown at once.
  for (const std::string& line : buffered_lines(contents, kTableLineBuffer)) {
    std::string problem = loaded_table.add_line(line);
    if (problem.empty()) continue;
    report_message(219, line, problem);
    all_taken = false;
  }
  return all_taken;
}

void load_run_translations(const std::string& path) {
  std::string contents;
  if (!read_text_file(path, &contents)) {
    report_message(218, path);
    finish_run();
  }
  // Ends the run only after every line was read and each refused line reported.
  if (!load_translation_text(contents)) finish_run();
}

bool add_run_translation(const std::string& from, const std::string& to) { return loaded_table.add(from, to); }

void remove_run_translation(const std::string& from, const std::string& to) { loaded_table.remove(from, to); }

bool translation_active() { return !loaded_table.empty(); }

namespace {

// With -P A every absolute name is restored relative.  A name the "/" entry
// cannot take ("//etc/x": no entry matches a path holding "//") would stay
// absolute and is refused instead; "/" itself is the top, left to the modes.
bool escapes_relative_restore(const std::string& path) {
  return run_state().path_make_relative && !path.empty() && path[0] == '/' && !names_the_top(path);
}

std::string relative_form(const std::string& path) {
  std::size_t start = path.find_first_not_of('/');
  return start == std::string::npos ? "./" : "./" + path.substr(start);
}

}  // namespace

bool translate_record(FileRecord& record, bool report) {
  if (!translation_active()) return true;
  long level = global_params.MATCHLEVEL;
  PathTranslation path = loaded_table.translate(record.path, level);
  // This applies only when no entry took the path. Example: "//etc/x" matches no entry because it
  // holds "//", so it is refused with "./etc/x" shown as its relative form.
  if (path.entry == nullptr && escapes_relative_restore(record.path)) {
    report_message(241, record.path, relative_form(record.path));
    return false;
  }
  if (path.entry != nullptr) {
    // A directory translated to the top of the tree is skipped rather than made.
    if (S_ISDIR(record.status.mode) && names_the_top(path.path)) return false;
    if (path.failed) {
      report_message(241, record.path, path.path);
      return false;
    }
    announce(*path.entry, report);
    // The path is changed before the link is looked up, so a failed link translation still leaves
    // the new path in place.
    record.path = path.path;
  }
  if (!translates_link(record)) return true;
  PathTranslation link = loaded_table.translate(record.link_name, level);
  if (link.entry == nullptr) return true;
  if (link.failed) {
    report_message(241, record.link_name, link.path);
    // A failed link name is reported, but the record is kept with its old link name.
    return true;
  }
  announce(*link.entry, report);
  record.link_name = link.path;
  return true;
}

void show_translation_table() {
  put_text("**** pathname translation table ****");
  end_line();
  for (const TranslationEntry& entry : loaded_table.entries()) {
    put_text("\"%s\" ==> \"%s\"", entry.from, entry.to);
    end_line();
  }
}

TranslationTable& run_translations() { return loaded_table; }

}  // namespace vor
