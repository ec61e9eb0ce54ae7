/*
 * Implements the typed formatter. format_into walks the format, copies the plain characters,
 * parses each conversion with parse_conversion and renders the next FormatArg by its kind through
 * a BoundedWriter over the caller's buffer. The text, character and integer renderers share one
 * padding rule. With kControlsEscaped, text arguments are escaped and their width is measured
 * after escaping. Only fixed stack buffers are used on this path, and format_text wraps it,
 * growing a string until the output fits.
 */
#include "vor/base/printf_format.h"

namespace vor {
namespace {

// Appends to a fixed buffer, silently cutting what does not fit.
class BoundedWriter {
 public:
  BoundedWriter(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  void put(char c) {
    // One byte is always kept free for the NUL. length_ keeps counting past the end so that finish
    // can tell where the text was cut.
    if (length_ + 1 < capacity_) out_[length_] = c;
    ++length_;
  }
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
  void pad(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
  std::size_t finish() {
    if (capacity_ == 0) return 0;
    // For example, with capacity 4 and 6 characters put, three are kept, the NUL goes at index 3
    // and 3 is returned.
    std::size_t end = length_ < capacity_ ? length_ : capacity_ - 1;
    out_[end] = '\0';
    return end;
  }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// Writes the digits of `value` in `base`, most significant first, into the
// end of `digits`; returns where they start.
char* render_digits(unsigned long long value, unsigned base, bool upper, char* end) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* p = end;
  // A do-while loop is used so that the value zero still yields one digit, '0'.
  do {
    *--p = symbols[value % base];
    value /= base;
  } while (value != 0);
  return p;
}

std::size_t shown_length(const char* body, std::size_t length, ArgumentText how) {
  if (how == ArgumentText::kAsGiven) return length;
  std::size_t shown = length;
  for (std::size_t i = 0; i < length; ++i) {
    // Each control byte shows as four characters instead of one, which adds 3.
    if (is_control_byte(static_cast<unsigned char>(body[i]))) shown += 3;
  }
  return shown;
}

void put_shown(BoundedWriter& w, const char* body, std::size_t length, ArgumentText how) {
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(body[i]);
    if (how == ArgumentText::kControlsEscaped && is_control_byte(byte)) {
      char escape[4];
      w.put(escape, escape_byte(byte, escape));
    } else {
      w.put(body[i]);
    }
  }
}

void put_padded(BoundedWriter& w, const Conversion& c, const char* body, std::size_t length,
                ArgumentText how) {
  std::size_t shown = shown_length(body, length, how);
  // For example, width 6 and a 2-character text leave 4 spaces of padding.
  int fill = c.width > static_cast<int>(shown) ? c.width - static_cast<int>(shown) : 0;
  if (!c.left_justify) w.pad(' ', fill);
  put_shown(w, body, length, how);
  if (c.left_justify) w.pad(' ', fill);
}

void put_text_arg(BoundedWriter& w, const Conversion& c, const FormatArg& arg, ArgumentText how) {
  std::size_t length = arg.text_length;
  // The precision limits the bytes taken from the argument before any escaping, while the width is
  // measured on the escaped result.
  if (c.precision >= 0 && static_cast<std::size_t>(c.precision) < length) length = c.precision;
  put_padded(w, c, arg.text, length, how);
}

void put_integer_arg(BoundedWriter& w, const Conversion& c, const FormatArg& arg) {
  bool is_signed_conversion = c.letter == 'd' || c.letter == 'i';
  bool negative = false;
  unsigned long long magnitude;
  if (arg.kind == ArgKind::kUnsigned) {
    magnitude = arg.unsigned_value;
  } else if (is_signed_conversion) {
    negative = arg.signed_value < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the smallest long long, whose
    // negation as a signed value would overflow.
    magnitude = negative ? 0ULL - static_cast<unsigned long long>(arg.signed_value)
                         : static_cast<unsigned long long>(arg.signed_value);
  } else {
    // A negative value under u, o or x shows its value modulo 2^64, so -1 with %x prints sixteen f
    // digits.
    magnitude = static_cast<unsigned long long>(arg.signed_value);
  }
  unsigned base = c.letter == 'o' ? 8 : (c.letter == 'x' || c.letter == 'X') ? 16 : 10;
  // 64 bits need at most 22 octal digits, so 72 bytes are enough for bases 8, 10 and 16.
  char digits[72];
  char* end = digits + sizeof digits;
  char* start = render_digits(magnitude, base, c.letter == 'X', end);
  // As in printf, precision 0 with the value 0 prints no digits at all.
  if (c.precision == 0 && magnitude == 0) start = end;
  std::size_t ndigits = static_cast<std::size_t>(end - start);

  char prefix[3] = {};
  std::size_t nprefix = 0;
  if (negative) prefix[nprefix++] = '-';
  else if (is_signed_conversion && c.plus_sign) prefix[nprefix++] = '+';
  else if (is_signed_conversion && c.space_sign) prefix[nprefix++] = ' ';
  // The prefix is "0x" or "0X" after the letter's case, and a zero value gets no prefix.
  if (c.alternate && magnitude != 0 && base == 16) {
    prefix[nprefix++] = '0';
    prefix[nprefix++] = c.letter;
  }
  int precision_zeros = c.precision > static_cast<int>(ndigits) ? c.precision - static_cast<int>(ndigits) : 0;
  // For %#o a leading zero is added only when the digits do not already start with one, so 8 gives
  // "010" and an empty precision-0 zero gives "0".
  if (c.alternate && base == 8 && precision_zeros == 0 && (ndigits == 0 || *start != '0')) precision_zeros = 1;
  int body = static_cast<int>(nprefix + ndigits) + precision_zeros;
  int fill = c.width > body ? c.width - body : 0;
  // Zero fill is dropped under left justification or an explicit precision, as in printf.
  bool zero_fill = c.zero_pad && !c.left_justify && c.precision < 0;
  if (!c.left_justify && !zero_fill) w.pad(' ', fill);
  // The sign and the 0x prefix come before the zero fill, so %05d of -3 gives "-0003".
  w.put(prefix, nprefix);
  if (zero_fill) w.pad('0', fill);
  w.pad('0', precision_zeros);
  w.put(start, ndigits);
  if (c.left_justify) w.pad(' ', fill);
}

void put_char_arg(BoundedWriter& w, const Conversion& c, const FormatArg& arg) {
  // A kChar keeps its byte in signed_value, so that field is read unless the argument is unsigned.
  char ch = static_cast<char>(arg.kind == ArgKind::kUnsigned ? arg.unsigned_value : arg.signed_value);
  put_padded(w, c, &ch, 1, ArgumentText::kAsGiven);  // a character vor itself chose (a bell)
}

void put_argument(BoundedWriter& w, const Conversion& c, const FormatArg* arg, ArgumentText how) {
  // A missing argument also gives "(?)", and format_into still moves on to the next argument
  // afterwards.
  if (arg == nullptr || !conversion_accepts(c.letter, arg->kind)) {
    w.put("(?)", 3);  // never read an argument as a type it is not
    return;
  }
  if (c.letter == 's') put_text_arg(w, c, *arg, how);
  else if (c.letter == 'c') put_char_arg(w, c, *arg);
  else put_integer_arg(w, c, *arg);
}

}  // namespace

std::size_t escape_byte(unsigned char byte, char* out) {
  out[0] = '\\';
  // The output is three octal digits from the top two bits down, so byte 10 gives a backslash
  // followed by 012.
  out[1] = static_cast<char>('0' + ((byte >> 6) & 7));
  out[2] = static_cast<char>('0' + ((byte >> 3) & 7));
  out[3] = static_cast<char>('0' + (byte & 7));
  return 4;
}

std::string with_controls_escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (is_control_byte(byte)) {
      char escape[4];
      shown.append(escape, escape_byte(byte, escape));
    } else {
      shown += c;
    }
  }
  return shown;
}

std::size_t format_into(char* out, std::size_t capacity, const char* format,
                        const FormatArg* args, std::size_t count, ArgumentText argument_text) {
  BoundedWriter w(out, capacity);
  std::size_t next = 0;
  for (std::size_t pos = 0; format[pos] != '\0';) {
    if (format[pos] != '%') {
      w.put(format[pos++]);
      continue;
    }
    std::size_t start = pos;
    Conversion c;
    // parse_conversion writes pos only when it succeeds, so start + 1 resumes just after the '%'.
    if (!parse_conversion(format, &pos, &c)) {
      w.put(format[start]);  // a lone or unknown '%' is shown as it stands
      pos = start + 1;
      continue;
    }
    if (c.letter == '%') {
      // %% uses no argument, so next is not advanced.
      w.put('%');
      continue;
    }
    // next keeps counting past count, so every conversion beyond the given arguments renders
    // "(?)".
    put_argument(w, c, next < count ? &args[next] : nullptr, argument_text);
    ++next;
  }
  return w.finish();
}

std::string format_text(const char* format, const FormatArg* args, std::size_t count) {
  std::string result(256, '\0');
  for (;;) {
    std::size_t n = format_into(result.data(), result.size(), format, args, count);
    // The check n + 1 < size shows that nothing was cut, since a cut result fills size - 1.
    // Otherwise the buffer grows fourfold, for example from 256 to 1024, and the whole format is
    // rendered again.
    if (n + 1 < result.size()) {
      result.resize(n);
      return result;
    }
    result.resize(result.size() * 4);
  }
}

}  // namespace vor
