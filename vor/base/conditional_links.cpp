/*
 * Decodes conditional link values. starts_conditional recognises the leading blank, universe digit
 * and colon, and split_conditional reads the two targets into a ConditionalValue. universe_link
 * and show_link turn those parts into the followed target or the text shown in listings.
 */
#include "vor/base/conditional_links.h"

#include <cstring>

#include "vor/base/messages.h"

namespace vor {
namespace {

constexpr std::size_t kMaxTarget = 1023;

struct ConditionalValue {
  char first_universe;  // '1' or '2'
  std::string first;
  std::string second;
};

bool starts_conditional(const char* value) {
  // Short values cannot be read past their end: && stops at the first mismatch, and the
  // terminating NUL matches none of the tests, so "" fails at value[0].
  return value[0] == ' ' && (value[1] == '1' || value[1] == '2') && value[2] == ':';
}

// Reads a target up to the next blank or the end of the value.
const char* read_target(const char* from, std::string* target) {
  const char* end = from + std::strcspn(from, " ");
  target->assign(from, static_cast<std::size_t>(end - from));
  return end;
}

// Splits a conditional value; false when it is malformed.
bool split_conditional(const char* value, ConditionalValue* parts) {
  parts->first_universe = value[1];
  const char* rest = read_target(value + 3, &parts->first);
  char other = parts->first_universe == '1' ? '2' : '1';
  // The second part must name the other universe. For " 1:/a 1:/b" other is '2' while rest[1] is
  // '1', so the value is malformed. Text after the second target is ignored.
  if (rest[0] != ' ' || rest[1] != other || rest[2] != ':') return false;
  read_target(rest + 3, &parts->second);
  return true;
}

}  // namespace

std::string universe_link(const char* value) {
  if (value == nullptr) {
    report_message(34, "iscondlink");
    return "";
  }
  if (!starts_conditional(value)) return value;
  ConditionalValue parts;
  if (!split_conditional(value, &parts)) {
    report_message(34, "univlink");
    return value;
  }
  // The target tagged 2 is taken whichever position it holds: " 2:u 1:a" gives "u".
  std::string ucb = parts.first_universe == '2' ? parts.first : parts.second;
  if (ucb.size() > kMaxTarget) ucb.resize(kMaxTarget);
  return ucb;
}

std::string show_link(const char* value) {
  if (value == nullptr) {
    report_message(34, "namelink");
    return "";
  }
  ConditionalValue parts;
  // Unlike universe_link, a malformed conditional value is returned unchanged without a message.
  if (!starts_conditional(value) || !split_conditional(value, &parts)) return value;
  const char* first_name = parts.first_universe == '1' ? "att" : "ucb";
  const char* second_name = parts.first_universe == '1' ? "ucb" : "att";
  return " " + std::string(first_name) + ":" + parts.first + " " + second_name + ":" + parts.second;
}

}  // namespace vor
