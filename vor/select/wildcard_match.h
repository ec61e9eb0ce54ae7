// Shell wildcards for names and include/exclude patterns.
//
// "*" matches any sequence (also empty, also holding "/"), "?" any one
// character, "[...]" one character of a class ("[!...]" one outside it; items
// are characters or ranges "a-z"; inside a class "\" takes the next character
// literally, or with one to three octal digits that character code).  A
// pattern beginning with "!" matches exactly the texts the rest does not.
// Every other character matches itself, and the whole text must be matched.
#pragma once

#include <string_view>

namespace vor {

enum class WildcardResult { kMatched, kNotMatched, kError };

// The error text of a pattern that cannot be used.
inline constexpr const char* kMissingRightBracket = "missing right bracket";

// Matches `text` against `pattern`.  With `last_component` and a pattern
// without "/", only the text after the last "/" of `text` is matched.  On
// kError, *error (when given) points to the error text.
WildcardResult match_wildcard(std::string_view text, std::string_view pattern, bool last_component,
                              const char** error = nullptr);

}  // namespace vor
