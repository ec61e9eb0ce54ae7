/*
 * Finds a device's entry in the device table and makes it the current `device_entry`, together
 * with the global parameters the table sets before it. `find_device_entry` resets both keyword
 * tables, reads logical lines from a `TableSource` and applies each "#+" line as it meets it. It
 * stops at the first entry whose name list holds the name, or at the first entry when no name is
 * given. That entry's keywords are parsed, `settle_entry` fixes the format command and minimum
 * buffer size, and the compression buffer size is settled. The outcome is kept in `last_lookup`,
 * so that `device_has_entry` can answer a repeat question, or else save and restore the shared
 * state around a fresh lookup.
 */
#include "vor/device/device_table.h"

#include "vor/select/regular_expression.h"

#include <vector>

#include "vor/device/device_keywords.h"
#include "vor/base/global_params.h"
#include "vor/device/table_source.h"
#include "vor/select/regular_expression.h"
#include "vor/base/printf_format.h"
#include "vor/base/messages.h"

namespace vor {
namespace {

// The limit is checked against the template length plus the entry name length, before any
// formatting, so the "%s" in the template counts toward it.
constexpr std::size_t kMaxFormatCommand = 100;
// The floor for a nonzero minbufsize: for example, minbufsize=1000 becomes 2048.
constexpr std::uint32_t kSmallestBuffer = 2048;

// `skip_name` stops here, and `entry_lists_name` uses this test to reject a prefix: "/dev/st"
// against "/dev/st0" fails because '0' is not a name end.
bool is_name_end(std::string_view text, std::size_t pos) {
  return pos == text.size() || text[pos] == '|' || is_table_blank(text[pos]);
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_table_blank(text[pos])) ++pos;
  return pos;
}

std::size_t skip_name(std::string_view text, std::size_t pos) {
  while (!is_name_end(text, pos)) ++pos;
  return pos;
}

// What the last lookup found, so that the archive-name confirmation can ask
// about the device just looked up without reading the table again.
struct LastLookup {
  // Stays false until the first `find_device_entry`, so `name` and `found` are trusted only after
  // a lookup has filled them.
  bool done = false;
  std::string name;
  bool found = false;
};
// Overwritten at the end of every `find_device_entry`, including the lookups made by
// `device_has_entry`, which put the old value back afterwards.
LastLookup last_lookup;

// `given` holds one flag per row of the keyword table, in table order. The loop finds the fmtcmd
// row by its member pointer, to learn whether the entry wrote fmtcmd at all.
void settle_entry(const std::vector<bool>& given) {
  DeviceEntry& e = device_entry;
  std::size_t count = 0;
  const DeviceKeyword* rows = device_keyword_table(&count);
  bool fmtcmd_given = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].text == &DeviceEntry::fmtcmd) fmtcmd_given = given[i];
  }
  // Any written fmtcmd turns the format flag on, even an empty one: "fmtcmd=" gives the flag and
  // an empty command.
  if (fmtcmd_given) e.flags |= kDeviceFormat;
  // Without fmtcmd the default template is used, so entry /dev/fd0 gives "format -f /dev/fd0". A
  // template that is too long yields an empty string, so fmtcmd is always set after a match.
  e.fmtcmd = format_command(fmtcmd_given ? *e.fmtcmd : "format -f %s", e.name);
  // The raise to 2048 runs before the cap at bufsize, so a smaller bufsize wins: minbufsize=1000
  // with bufsize=1024 gives 1024. A minbufsize of 0 stays 0.
  if (e.minbufsize > 0 && e.minbufsize < kSmallestBuffer) e.minbufsize = kSmallestBuffer;
  if (e.minbufsize > e.bufsize) e.minbufsize = e.bufsize;
}

// Names the table source and the physical line where the offending logical line began.
void report_line_error(const TableSource& source, int line_number) {
  report_message(80, source.name(), line_number);
}

}  // namespace

void reset_table_defaults() {
  reset_device_keywords();
  reset_global_params();
}

// At each name, compares `name` with the text there and demands a name end right after it.
// Otherwise it skips that name and its blanks; a following bar starts another name, and anything
// else ends the list. In "a | b tape", "b" matches on the second pass. In "a b" the list ends
// after "a", because no bar follows. A leading bar, as in "|a", gives an empty first name, which
// is skipped. An empty entry returns false on the first check.
bool entry_lists_name(std::string_view entry, std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = skip_blanks(entry, 0);
  for (;;) {
    if (entry.substr(pos, name.size()) == name && is_name_end(entry, pos + name.size())) return true;
    pos = skip_blanks(entry, skip_name(entry, pos));
    if (pos == entry.size() || entry[pos] != '|') return false;
    pos = skip_blanks(entry, pos + 1);
  }
}

// Empty when the entry starts with a bar.
std::string_view first_entry_name(std::string_view entry) {
  std::size_t start = skip_blanks(entry, 0);
  return entry.substr(start, skip_name(entry, start) - start);
}

// The same walk as `entry_lists_name`, without comparing names. It returns everything from the
// first non-blank after the last name, so "a | b | c  size=1 tape" gives "size=1 tape".
std::string_view entry_keywords(std::string_view entry) {
  std::size_t pos = skip_blanks(entry, 0);
  for (;;) {
    pos = skip_blanks(entry, skip_name(entry, pos));
    if (pos == entry.size() || entry[pos] != '|') return entry.substr(pos);
    pos = skip_blanks(entry, pos + 1);
  }
}

// A "#+" line names a parameter when the pattern "^[ ]*NAME" (blanks, then
// the name) matches its text, with the regular expressions of file selection.
bool global_assignment_names(std::string_view text, std::string_view name) {
  // The name goes into the pattern as regular-expression text, and only spaces may precede it, so
  // a leading tab fails. A pattern that does not compile counts as no match. `search_regex`
  // returning 0 means a match.
  CompiledRegex pattern;
  if (compile_regex("^[ ]*" + std::string(name), &pattern) != 0) return false;
  return search_regex(pattern, text) == 0;
}

// The first parameter in table order whose pattern matches decides the result, and the loop
// returns on it. Text that names no parameter returns true, so an unknown name is not reported.
bool apply_global_assignment(std::string_view text) {
  int count = 0;
  const GlobalParamInfo* params = global_param_table(&count);
  for (int i = 0; i < count; ++i) {
    const GlobalParamInfo& param = params[i];
    if (!global_assignment_names(text, param.name)) continue;
    // Returning true keeps the line from being reported even though its value is ignored.
    if (environment_sets(param)) return true;  // the environment wins
    // The pattern has no end anchor, so "MAXWRITESX=3" selects MAXWRITES but finds no word named
    // exactly MAXWRITES. Likewise, "MAXWRITES" without "=" has no value. In both cases the lookup
    // falls through with nothing changed.
    for (const KeywordWord& word : split_keyword_words(text)) {
      if (word.has_value && word.name == param.name) {
        // String values lose their quotes, so MOUNTCMD="/bin/echo mounting" stores /bin/echo
        // mounting.
        bool taken = set_global_param(param, param.kind == ParamKind::kString ? unquoted(word.value) : word.value);
        // A switch that is neither yes nor no keeps its value as designed;
        // only a number that does not fit is an error in the line.
        return taken || param.kind != ParamKind::kNumber;
      }
    }
    return true;
  }
  return true;
}

std::string format_command(const std::string& command_template, const std::string& entry_name) {
  // The check counts the raw template: 90 characters plus "%s" is 92, and with the 11 characters
  // of "/dev/fd0123" that makes 103, which gives an empty command. A prefix of 87 makes 100 and
  // passes. Only one argument is passed, and the tests show each further conversion printing
  // "(?)".
  if (command_template.size() + entry_name.size() > kMaxFormatCommand) return "";
  const FormatArg args[] = {FormatArg(entry_name)};
  return format_text(command_template.c_str(), args, 1);
}

DeviceEntry* find_device_entry(const char* name, bool report) {
  // Resetting first makes the result depend only on the lines read this time; nothing from an
  // earlier lookup carries over.
  reset_table_defaults();
  // The name is stored before reading, so a miss leaves the name asked for, with the default
  // keywords.
  device_entry.name = name != nullptr ? name : "";
  TableSource source;
  source.open(report);
  std::string line;
  bool found = false;
  int first_line = 1;  // where the logical line starts
  for (; source.next_line(&line); first_line = source.line_number() + 1) {
    if (line.empty() || line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    // "#+" lines take effect as they are met, so only those before the matching entry count. A
    // failing line is reported, and reading goes on.
    if (line.compare(0, 2, "#+") == 0) {
      if (!apply_global_assignment(std::string_view(line).substr(2)) && report)
        report_line_error(source, first_line);
      continue;
    }
    if (line[0] == '#') continue;
    // A null name takes the first entry that is not a comment or a "#+" line.
    found = name == nullptr || entry_lists_name(line, name);
    if (found) break;
  }
  if (found) {
    device_entry.from_table = true;
    if (name == nullptr) device_entry.name = std::string(first_entry_name(line));
    std::vector<std::string> refused;
    // A keyword whose value does not fit is put in `refused` and keeps its default. The rest of
    // the entry is still used, and the line is reported once.
    settle_entry(parse_device_keywords(entry_keywords(line), &refused));
    if (!refused.empty() && report) report_line_error(source, first_line);
  }
  source.close();
  // Runs on every lookup, found or not, once the global parameters are final.
  settle_compression_buffer_size();
  // Records the final name, which for a null name is the first entry's own name.
  last_lookup = LastLookup{true, device_entry.name, found};
  return found ? &device_entry : nullptr;
}

bool device_has_entry(const std::string& name) {
  // A repeat of the last name answers from the record without reading the table.
  if (last_lookup.done && last_lookup.name == name) return last_lookup.found;
  // All three are copied because `find_device_entry` overwrites each of them. The restore also
  // discards the record of this lookup, so answers for other names are not remembered.
  DeviceEntry saved_entry = device_entry;
  GlobalParams saved_params = global_params;
  LastLookup saved_lookup = last_lookup;
  bool found = find_device_entry(name.c_str(), false) != nullptr;
  device_entry = std::move(saved_entry);
  global_params = std::move(saved_params);
  last_lookup = std::move(saved_lookup);
  return found;
}

}  // namespace vor
