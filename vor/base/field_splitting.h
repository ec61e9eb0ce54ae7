// Splits a line of a pattern file (include/exclude or smart restore) into
// fields the way a shell splits words.
//
// Fields are separated by runs of blanks and tabs.  A backslash takes the
// next character literally (inside quotes too); text between single quotes is
// taken literally; double quotes switch quoting on and off, and inside them a
// single quote is ordinary.  Quote characters and escaping backslashes are
// removed, and empty fields are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vor {

std::vector<std::string> split_fields(std::string_view line);

}  // namespace vor
