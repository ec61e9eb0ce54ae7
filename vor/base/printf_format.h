// Typed printf-style formatting for every text vor prints.
//
// Message texts are printf formats, but the arguments never reach the C
// library's varargs: each argument is wrapped in a FormatArg that knows its
// kind, and format_into() renders the conversions itself.  A conversion that
// does not fit its argument is rendered as "(?)" instead of reading the wrong
// type, so a mismatch can never be undefined behaviour.  For formats known at
// compile time, CheckedFormat rejects a mismatch while compiling.
//
// format_into() takes no locks, allocates nothing and calls no stdio, so it may
// run inside a signal handler.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace vor {

enum class ArgKind : unsigned char { kText, kSigned, kUnsigned, kChar };

// One argument of a format, held by value (texts by pointer and length: the
// text must outlive the formatting call).
struct FormatArg {
  ArgKind kind;
  const char* text = nullptr;
  std::size_t text_length = 0;
  long long signed_value = 0;
  unsigned long long unsigned_value = 0;

  FormatArg(const char* s) : kind(ArgKind::kText), text(s ? s : "(null)") {
    text_length = std::char_traits<char>::length(text);
  }
  FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
  FormatArg(const std::string& s) : kind(ArgKind::kText), text(s.data()), text_length(s.size()) {}
  FormatArg(std::string_view s) : kind(ArgKind::kText), text(s.data()), text_length(s.size()) {}
  FormatArg(char c) : kind(ArgKind::kChar), signed_value(static_cast<unsigned char>(c)) {}
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
  FormatArg(T value) {
    if constexpr (std::is_signed_v<T>) {
      kind = ArgKind::kSigned;
      signed_value = value;
    } else {
      kind = ArgKind::kUnsigned;
      unsigned_value = value;
    }
  }
};

template <typename T>
consteval ArgKind arg_kind_of() {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, char>) return ArgKind::kChar;
  else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) return ArgKind::kSigned;
  else if constexpr (std::is_integral_v<D>) return ArgKind::kUnsigned;
  else return ArgKind::kText;
}

// One parsed conversion of a format ("%-22s", "%03d", "%#x", ...).
struct Conversion {
  bool left_justify = false;
  bool zero_pad = false;
  bool alternate = false;
  bool plus_sign = false;
  bool space_sign = false;
  int width = 0;
  int precision = -1;
  char letter = 0;  // d i u o x X c s, or % for a literal percent sign
};

// Parses the conversion that starts at format[*pos] == '%'.  On success
// advances *pos past it and returns true.
constexpr bool parse_conversion(const char* format, std::size_t* pos, Conversion* out) {
  std::size_t i = *pos + 1;
  Conversion c;
  for (;; ++i) {
    char f = format[i];
    if (f == '-') c.left_justify = true;
    else if (f == '0') c.zero_pad = true;
    else if (f == '#') c.alternate = true;
    else if (f == '+') c.plus_sign = true;
    else if (f == ' ') c.space_sign = true;
    else break;
  }
  while (format[i] >= '0' && format[i] <= '9') c.width = c.width * 10 + (format[i++] - '0');
  if (format[i] == '.') {
    c.precision = 0;
    ++i;
    while (format[i] >= '0' && format[i] <= '9') c.precision = c.precision * 10 + (format[i++] - '0');
  }
  while (format[i] == 'l' || format[i] == 'h' || format[i] == 'z') ++i;
  switch (format[i]) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': case 's': case '%':
      c.letter = format[i];
      break;
    default:
      return false;
  }
  *out = c;
  *pos = i + 1;
  return true;
}

constexpr bool conversion_accepts(char letter, ArgKind kind) {
  if (letter == 's') return kind == ArgKind::kText;
  return kind != ArgKind::kText;
}

// True when `format` is well formed and takes exactly the given argument kinds.
constexpr bool format_accepts(const char* format, const ArgKind* kinds, std::size_t count) {
  std::size_t used = 0;
  for (std::size_t pos = 0; format[pos] != '\0';) {
    if (format[pos] != '%') { ++pos; continue; }
    Conversion c;
    if (!parse_conversion(format, &pos, &c)) return false;
    if (c.letter == '%') continue;
    if (used == count || !conversion_accepts(c.letter, kinds[used])) return false;
    ++used;
  }
  return used == count;
}

// Number of argument-taking conversions of a well-formed format, or -1.
constexpr int count_conversions(const char* format) {
  int n = 0;
  for (std::size_t pos = 0; format[pos] != '\0';) {
    if (format[pos] != '%') { ++pos; continue; }
    Conversion c;
    if (!parse_conversion(format, &pos, &c)) return -1;
    if (c.letter != '%') ++n;
  }
  return n;
}

template <typename... Args>
consteval bool format_fits(const char* format) {
  constexpr ArgKind kinds[sizeof...(Args) + 1] = {arg_kind_of<Args>()..., ArgKind::kText};
  return format_accepts(format, kinds, sizeof...(Args));
}

// A format string checked against its argument types while compiling.
template <typename... Args>
struct CheckedFormat {
  const char* text;
  consteval CheckedFormat(const char* format) : text(format) {
    if (!format_fits<Args...>(format)) throw "format does not fit its arguments";
  }
};

// A byte that moves a terminal's cursor, starts an escape sequence or ends a
// line: the C0 controls and DEL.  Text from outside (file names, archive
// fields) shows such a byte as a backslash and three octal digits.
constexpr bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// Writes the escape of `byte` ("\012" for a line end) into `out`, which has
// room for 4 characters; returns 4.
std::size_t escape_byte(unsigned char byte, char* out);

// `text` with every control byte shown by its escape (not for signal handlers).
std::string with_controls_escaped(std::string_view text);

// How the text (%s) arguments of a format are rendered; a %c argument is
// always a character vor chose and goes out as given.
enum class ArgumentText {
  kAsGiven,          // byte for byte
  kControlsEscaped,  // every control byte shown by its escape
};

// Renders `format` with `args` into `out` (capacity `capacity`, always NUL
// terminated when capacity > 0).  Returns the length written; text that does
// not fit is cut off.  With kControlsEscaped, widths count the escaped text;
// the format's own characters are never changed.
std::size_t format_into(char* out, std::size_t capacity, const char* format,
                        const FormatArg* args, std::size_t count,
                        ArgumentText argument_text = ArgumentText::kAsGiven);

// The same, returning a std::string (not for signal handlers).
std::string format_text(const char* format, const FormatArg* args, std::size_t count);

template <typename... Args>
std::string format_string(CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg("")};
  return format_text(format.text, list, sizeof...(Args));
}

}  // namespace vor
