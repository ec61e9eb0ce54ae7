/*
 * Splits a line in one pass: two flags track the open quote, and a lambda closes the current field
 * at each separator and at the end.
 */
#include "vor/base/field_splitting.h"

namespace vor {

std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool in_single = false;
  bool in_double = false;
  auto end_field = [&] {
    // Empty fields are dropped, so '' or "" standing alone yields nothing.
    if (!field.empty()) fields.push_back(field);
    field.clear();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // The backslash test comes before the quote states, so it escapes inside single quotes too; a
    // trailing backslash is dropped.
    if (c == '\\') {
      if (i + 1 < line.size()) field += line[++i];
    } else if (in_single) {
      if (c == '\'') in_single = false;
      else field += c;
    } else if (c == '\'' && !in_double) {
      in_single = true;
    } else if (c == '"') {
      in_double = !in_double;
    } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && !in_double) {
      end_field();
    } else {
      field += c;
    }
  }
  end_field();
  return fields;
}

}  // namespace vor
