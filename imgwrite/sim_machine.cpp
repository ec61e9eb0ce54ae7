/*
 * Parses a machine description into a Description and keeps the bookkeeping the simulated Machine
 * needs while the program runs. parse_description cuts the text into lines, drops everything after
 * '#', and passes each nonblank line to parse_statement, which hands the remaining words to a
 * parser for each keyword. Each parser returns an error text, with an empty one meaning success,
 * and the first error stops parsing with its line number. Machine counts calls that have an
 * injected failure, records the last error code, appends journal lines and looks up drives and
 * texts.
 */
#include "sim_machine.h"

#include <charconv>
#include <fstream>
#include <utility>

namespace sim {
namespace {

// One table serves both directions: call_name for journal lines and call_by_name for fail
// statements.
constexpr std::pair<Call, std::string_view> kCallNames[] = {
    {Call::kVersion, "version"}, {Call::kOpenFile, "open-file"}, {Call::kOpenDrive, "open-drive"},
    {Call::kLock, "lock"},       {Call::kGeometry, "geometry"},  {Call::kAlloc, "alloc"},
    {Call::kRead, "read"},       {Call::kWrite, "write"},        {Call::kUnlock, "unlock"},
};

std::string_view trim(std::string_view s) {
  // Carriage returns count as blanks, so descriptions with CRLF line ends parse the same way.
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Splits off the first word of rest.
std::string_view next_word(std::string_view& rest) {
  rest = trim(rest);
  // With no blank left, find_first_of gives npos and the word is the whole rest: "A: file=x"
  // yields "A:" and leaves "file=x".
  const auto end = std::min(rest.find_first_of(" \t"), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest = trim(rest.substr(end));
  return word;
}

template <typename Number>
bool parse_number(std::string_view word, Number& value) {
  const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be a number the type can hold: "80x" and "" fail, and so does "-1" for an
  // unsigned field.
  return status == std::errc() && end == word.data() + word.size() && !word.empty();
}

std::optional<Call> call_by_name(std::string_view name) {
  for (const auto& [call, call_text] : kCallNames) {
    // Unlock is skipped, so "fail unlock" is rejected as an unknown call.
    if (call_text == name && call != Call::kUnlock) return call;
  }
  return std::nullopt;
}

// Sets one key=value setting of a drive; returns what is wrong, or "".
std::string set_drive_value(Drive& drive, std::string_view setting) {
  // Splits at the first '=', so a file path may itself contain '='. A repeated key overwrites the
  // earlier value.
  const auto equals = setting.find('=');
  if (equals == std::string_view::npos) return "expected key=value, got '" + std::string(setting) + "'";
  const std::string_view key = setting.substr(0, equals);
  const std::string_view value = setting.substr(equals + 1);
  if (key == "file") {
    drive.file = value;
    return "";
  }
  bool ok = false;
  if (key == "cylinders") ok = parse_number(value, drive.cylinders);
  else if (key == "heads") ok = parse_number(value, drive.heads);
  else if (key == "sectors") ok = parse_number(value, drive.sectors);
  else if (key == "sector-size") ok = parse_number(value, drive.sector_size);
  else if (key == "media") ok = parse_number(value, drive.media);
  else return "unknown drive setting '" + std::string(key) + "'";
  return ok ? "" : "bad number in '" + std::string(setting) + "'";
}

std::string parse_drive(std::string_view rest, Description& description) {
  Drive drive;
  drive.name = next_word(rest);
  if (drive.name.empty()) return "drive needs a name";
  while (!rest.empty()) {
    std::string problem = set_drive_value(drive, next_word(rest));
    if (!problem.empty()) return problem;
  }
  if (drive.file.empty()) return "drive " + drive.name + " needs file=";
  // Names are not checked for duplicates; find_drive returns the first drive that matches.
  description.drives.push_back(drive);
  return "";
}

std::string parse_failure(std::string_view rest, Description& description) {
  const std::string_view name = next_word(rest);
  const auto call = call_by_name(name);
  if (!call) return "unknown call '" + std::string(name) + "'";
  Failure failure;
  // after= is optional, and its default of 0 makes the very first call fail.
  if (!parse_number(next_word(rest), failure.code)) return "fail needs an error code";
  if (!rest.empty()) {
    const std::string_view after = next_word(rest);
    if (after.substr(0, 6) != "after=" || !parse_number(after.substr(6), failure.after)) {
      return "expected after=N, got '" + std::string(after) + "'";
    }
  }
  if (!rest.empty()) return "unexpected '" + std::string(rest) + "'";
  // A second fail line for the same call replaces the first.
  description.failures[*call] = failure;
  return "";
}

// Parses one statement into description; returns what is wrong, or "".
std::string parse_statement(std::string_view line, Description& description) {
  std::string_view rest = line;
  const std::string_view keyword = next_word(rest);
  if (keyword == "drive") return parse_drive(rest, description);
  if (keyword == "fail") return parse_failure(rest, description);
  if (keyword == "journal") {
    // The path is the rest of the line, already trimmed, so it may contain blanks.
    description.journal = rest;
    return rest.empty() ? "journal needs a path" : "";
  }
  if (keyword == "platform") {
    // The whole rest must be the number, so any trailing word makes the statement fail.
    return parse_number(rest, description.platform_id) ? "" : "platform needs a number";
  }
  if (keyword == "text") {
    std::uint32_t code = 0;
    if (!parse_number(next_word(rest), code)) return "text needs an error code";
    // The text is the rest of the line and may be empty.
    description.texts[code] = rest;
    return "";
  }
  return "unknown statement '" + std::string(keyword) + "'";
}

bool same_drive_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // ASCII-only case folding, so "a:" matches "A:".
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view call_name(Call call) {
  for (const auto& [known, name] : kCallNames) {
    if (known == call) return name;
  }
  return "?";
}

std::optional<Description> parse_description(std::string_view text, std::string& error) {
  Description description;
  int line_number = 0;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Past the last newline, end equals the text size, and the min keeps substr in range, so a
    // last line without a newline is still read.
    text = text.substr(std::min(end + 1, text.size()));
    // Blank and comment lines are counted too, so error numbers match the lines of the file.
    ++line_number;
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string problem = parse_statement(line, description);
    if (!problem.empty()) {
      error = "line " + std::to_string(line_number) + ": " + problem;
      return std::nullopt;
    }
  }
  return description;
}

bool Machine::injected_failure(Call call) {
  const auto failure = description_.failures.find(call);
  if (failure == description_.failures.end()) return false;
  // Only calls with a failure entry are counted. With after=2 the counter reads 0 and then 1 on
  // the first two calls, which succeed; the third call and every later one fail.
  if (calls_[call]++ < failure->second.after) return false;
  fail(call, failure->second.code);
  return true;
}

void Machine::fail(Call call, std::uint32_t code) {
  last_error_ = code;
  note("failed " + std::string(call_name(call)) + " " + std::to_string(code));
}

void Machine::note(const std::string& line) const {
  if (description_.journal.empty()) return;
  // Reopened in append mode for each line, so every line is written out when the stream closes and
  // survives std::exit.
  std::ofstream journal(description_.journal, std::ios::app);
  journal << line << '\n';
}

const Drive* Machine::find_drive(std::string_view name) const {
  for (const Drive& drive : description_.drives) {
    if (same_drive_name(drive.name, name)) return &drive;
  }
  return nullptr;
}

const std::string* Machine::text(std::uint32_t code) const {
  const auto found = description_.texts.find(code);
  // The pointer stays valid as long as the Machine, because the map is never changed after
  // construction.
  return found == description_.texts.end() ? nullptr : &found->second;
}

}  // namespace sim
