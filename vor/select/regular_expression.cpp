/*
 * Compiles a basic regular expression into a byte program and searches text with it by
 * backtracking. Compiler reads the pattern once and appends operations to CompiledRegex::code. It
 * patches each group's open operation with the distance to its close, and tracks the last item so
 * that a following "*" or "\{ \}" can flag it. Matcher tries the program at each start offset and
 * recurses through attempt at every choice, keeping group spans in start_/end_ and the iterations
 * of repeated groups on frames_. One step count caps the work of a search, and failed states are
 * remembered when the program allows it. The alternation functions split a pattern at unescaped
 * bars and try each part in turn.
 */
#include "vor/select/regular_expression.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "vor/base/printf_format.h"

namespace vor {
namespace {

// The compiled program is a sequence of operations, one byte of kind and
// flags followed by its operands:
//   kEnd                         end of the expression: a match
//   kChar c                      the character c
//   kAny                         any character
//   kClass count (low high)...   a character within one of `count` ranges
//                                (kNegatedFlag: within none of them)
//   kBackReference n             the text group n matched
//   kGroupOpen n to_close        start of group n; to_close is the distance
//                                to its kGroupClose
//   kGroupClose n [min max]      end of group n
//   kEndAnchor                   the end of the text
// A repeated item has kStarFlag (any number) or kIntervalFlag; an interval
// item is followed by two bytes, min and max (kUnbounded: no maximum).  For
// a group the flags sit on both its open and close operations and the bounds
// follow the close operation.
enum Kind : unsigned char {
  kEnd = 0,
  kChar = 1,
  kAny = 2,
  kClass = 3,
  kBackReference = 4,
  kGroupOpen = 5,
  kGroupClose = 6,
  kEndAnchor = 7,
};
// The kind sits in the low four bits and the flags above them, so the matcher reads the kind
// through kKindMask.
constexpr unsigned char kKindMask = 0x0f;
constexpr unsigned char kStarFlag = 0x40;
constexpr unsigned char kIntervalFlag = 0x80;
constexpr unsigned char kNegatedFlag = 0x20;
constexpr unsigned char kRepeatFlags = kStarFlag | kIntervalFlag;
// interval() rejects any written bound above kMaxRegexRepeat (254), so 255 in a maximum byte can
// only come from "\{m,\}".
constexpr unsigned kUnbounded = 255;

// Work allowed for one search before it gives up.
constexpr unsigned long kStepBudget = 2'000'000;
// Largest (program length x text length) for which failed states are
// remembered.
constexpr std::size_t kMemoLimit = std::size_t{1} << 26;

// Built for one pattern and one output: compile() is called once, and pos_ and length_ only move
// forward through the pattern and the code.
class Compiler {
 public:
  Compiler(std::string_view pattern, CompiledRegex* out) : pattern_(pattern), out_(out) {}

  // *out is reset first, so after an error it holds a partial program that must not be searched.
  // Unclosed groups are reported before the excess-group error, so ten "\(" with no close give
  // kRegexTooManyOpens, not kRegexTooComplex.
  int compile() {
    *out_ = CompiledRegex{};
    if (pattern_.empty()) return kRegexNoPrevious;
    // A leading "^" is consumed only here; anywhere else next_item takes it as an ordinary
    // character.
    if (pattern_[0] == '^') {
      out_->anchored = true;
      pos_ = 1;
    }
    while (pos_ < pattern_.size()) {
      int error = next_item();
      if (error != kRegexOk) return error;
    }
    if (!open_groups_.empty()) return kRegexTooManyOpens;
    if (too_many_groups_) return kRegexTooComplex;
    if (!emit({kEnd})) return kRegexTooComplex;
    out_->length = length_;
    // Only an unflagged kChar equals kChar here. A starred or interval first character carries
    // flags and may match zero times, so it gets no prefilter.
    if (out_->code[0] == kChar) out_->first_literal = out_->code[1];
    return kRegexOk;
  }

 private:
  // A group opened but not yet closed; close_group pops the innermost one to pair each "\)" with
  // its "\(".
  struct OpenGroup {
    int number;         // 0 when beyond the nine groups (not emitted)
    std::size_t at;     // its kGroupOpen operation
  };

  // Writes all the bytes or none. When they would pass kMaxCompiledRegex, nothing is written and
  // false is returned. Example: 127 plain characters take 254 bytes and the end mark makes 255,
  // while a 128th character would need 257.
  bool emit(std::initializer_list<unsigned char> bytes) {
    if (length_ + bytes.size() > kMaxCompiledRegex) return false;
    for (unsigned char b : bytes) out_->code[length_++] = b;
    return true;
  }

  // The next item of the pattern, from pos_.
  int next_item() {
    char c = pattern_[pos_++];
    switch (c) {
      case '.':
        return plain_item({kAny});
      case '[':
        return bracket_expression();
      case '*':
        return star();
      case '$':
        // "$" is an anchor only as the last pattern character, so "a$b" compiles the "$" as a
        // literal.
        if (pos_ == pattern_.size()) {
          last_item_ = kNoItem;
          return emit({kEndAnchor}) ? kRegexOk : kRegexTooComplex;
        }
        return plain_item({kChar, '$'});
      case '\\':
        return escape();
      default:
        return plain_item({kChar, static_cast<unsigned char>(c)});
    }
  }

  // Records where the item starts, so that a following "*" or "\{" can set flags on its first
  // byte.
  int plain_item(std::initializer_list<unsigned char> bytes) {
    std::size_t at = length_;
    if (!emit(bytes)) return kRegexTooComplex;
    last_item_ = at;
    last_is_group_ = false;
    return kRegexOk;
  }

  // This is false at the pattern start, right after "\(" or an end anchor, and after an item
  // already repeated. So "*a" and the second "*" of "a**" are literal characters.
  bool can_repeat() const {
    return last_item_ != kNoItem && (out_->code[last_item_] & kRepeatFlags) == 0;
  }

  // "*" after an item repeats it; anywhere else it is an ordinary character.
  int star() {
    if (!can_repeat()) return plain_item({kChar, '*'});
    mark_repeated(kStarFlag);
    last_item_ = kNoItem;
    return kRegexOk;
  }

  // A group's flag goes on both its close (last_item_) and its open. enter_group decides at the
  // open whether to iterate, and leave_group decides at the close whether to loop back.
  // has_repeated_groups turns off failure memoization in Matcher.
  void mark_repeated(unsigned char flag) {
    out_->code[last_item_] |= flag;
    if (last_is_group_) {
      out_->code[last_group_open_] |= flag;
      out_->has_repeated_groups = true;
    }
  }

  int escape() {
    // A backslash as the last pattern character is kRegexBadDelimiter. "\{" with nothing to
    // repeat, "\}", "\0" and any other escaped character stand for themselves.
    if (pos_ >= pattern_.size()) return kRegexBadDelimiter;
    char c = pattern_[pos_++];
    switch (c) {
      case '(':
        return open_group();
      case ')':
        return close_group();
      case '{':
        if (!can_repeat()) return plain_item({kChar, '{'});
        return interval();
      case 'n':
        return plain_item({kChar, '\n'});
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      int n = c - '0';
      // A back reference must name a group already closed, so both "\(a\1\)" and "\(a\)\2" give
      // kRegexDigitOutOfRange.
      if (!closed_[n]) return kRegexDigitOutOfRange;
      out_->has_back_references = true;
      return plain_item({kBackReference, static_cast<unsigned char>(n)});
    }
    return plain_item({kChar, static_cast<unsigned char>(c)});
  }

  // Past nine groups nothing is emitted. A placeholder numbered 0 keeps "\(" and "\)" paired until
  // compile() reports kRegexTooComplex. The third byte of kGroupOpen is a placeholder that
  // close_group patches.
  int open_group() {
    last_item_ = kNoItem;
    if (groups_ == kMaxRegexGroups) {
      too_many_groups_ = true;
      open_groups_.push_back({0, 0});
      return kRegexOk;
    }
    int number = ++groups_;
    open_groups_.push_back({number, length_});
    return emit({kGroupOpen, static_cast<unsigned char>(number), 0}) ? kRegexOk : kRegexTooComplex;
  }

  int close_group() {
    if (open_groups_.empty()) return kRegexTooManyCloses;
    OpenGroup group = open_groups_.back();
    open_groups_.pop_back();
    if (group.number == 0) {
      last_item_ = kNoItem;
      return kRegexOk;
    }
    std::size_t at = length_;
    if (!emit({kGroupClose, static_cast<unsigned char>(group.number)})) return kRegexTooComplex;
    // Both positions lie below kMaxCompiledRegex (256), so the distance fits in a byte; close_of
    // adds it back to reach this kGroupClose.
    out_->code[group.at + 2] = static_cast<unsigned char>(at - group.at);
    closed_[group.number] = true;
    last_item_ = at;
    last_is_group_ = true;
    last_group_open_ = group.at;
    return kRegexOk;
  }

  // A number of an interval; -1 when there is no digit.
  int read_number() {
    if (pos_ >= pattern_.size() || pattern_[pos_] < '0' || pattern_[pos_] > '9') return -1;
    int value = 0;
    while (pos_ < pattern_.size() && pattern_[pos_] >= '0' && pattern_[pos_] <= '9') {
      // Once the value exceeds kMaxRegexRepeat, further digits are consumed but not added, which
      // bounds the value. For example, "300" gives 300 and "99999" stops at 999, and interval()
      // rejects both as too large.
      if (value <= kMaxRegexRepeat) value = value * 10 + (pattern_[pos_] - '0');
      ++pos_;
    }
    return value;
  }

  // After "\{": m, "m,", or "m,n", then "\}".
  int interval() {
    // Errors are checked in this order: missing first number, bound above 254, third number,
    // missing "\}", first exceeding second. "m," stores kUnbounded as the maximum. The two bound
    // bytes are appended right after the repeated item, which for a group means right after its
    // kGroupClose.
    int low = read_number();
    if (low < 0) return kRegexBadNumber;
    if (low > kMaxRegexRepeat) return kRegexRangeTooLarge;
    int high = low;
    if (pos_ < pattern_.size() && pattern_[pos_] == ',') {
      ++pos_;
      high = static_cast<int>(kUnbounded);
      if (pos_ < pattern_.size() && pattern_[pos_] >= '0' && pattern_[pos_] <= '9') {
        high = read_number();
        if (high > kMaxRegexRepeat) return kRegexRangeTooLarge;
      }
      if (pos_ < pattern_.size() && pattern_[pos_] == ',') return kRegexTooManyNumbers;
    }
    if (pos_ + 1 >= pattern_.size() || pattern_[pos_] != '\\' || pattern_[pos_ + 1] != '}')
      return kRegexBraceExpected;
    pos_ += 2;
    if (high < low) return kRegexFirstExceedsSecond;
    mark_repeated(kIntervalFlag);
    last_item_ = kNoItem;
    if (!emit({static_cast<unsigned char>(low), static_cast<unsigned char>(high)})) return kRegexTooComplex;
    return kRegexOk;
  }

  // One member of a set: a character, or "\n" for a line end.
  unsigned char set_member() {
    char c = pattern_[pos_++];
    if (c == '\\' && pos_ < pattern_.size() && pattern_[pos_] == 'n') {
      ++pos_;
      return '\n';
    }
    return static_cast<unsigned char>(c);
  }

  // The range count starts at 0 and each member adds one, so the count byte equals the number of
  // range pairs that follow. A "]" right after "[" or "[^" is a member, so "[]" runs off the end
  // with kRegexBracketImbalance. A backslash not followed by "n" is a literal member.
  int bracket_expression() {
    std::size_t at = length_;
    if (!emit({kClass, 0})) return kRegexTooComplex;
    if (pos_ < pattern_.size() && pattern_[pos_] == '^') {
      out_->code[at] |= kNegatedFlag;
      ++pos_;
    }
    bool first = true;
    for (;;) {
      if (pos_ >= pattern_.size()) return kRegexBracketImbalance;
      if (pattern_[pos_] == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      unsigned char low = set_member();
      unsigned char high = low;
      // A "-" counts as a range only when a character other than "]" follows it; so "[a-]" holds
      // 'a' and '-' as two single-character ranges.
      if (pos_ + 1 < pattern_.size() && pattern_[pos_] == '-' && pattern_[pos_ + 1] != ']') {
        ++pos_;
        high = set_member();
      }
      if (!emit({low, high})) return kRegexTooComplex;
      ++out_->code[at + 1];
    }
    last_item_ = at;
    last_is_group_ = false;
    return kRegexOk;
  }

  // last_item_ takes this value at the pattern start, after "\(", after an end anchor and after a
  // repetition. can_repeat then refuses, so a following "*" or "\{" is literal.
  static constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);

  std::string_view pattern_;
  CompiledRegex* out_;
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  std::size_t last_item_ = kNoItem;  // the operation a repetition applies to
  bool last_is_group_ = false;
  std::size_t last_group_open_ = 0;
  int groups_ = 0;
  bool too_many_groups_ = false;
  // Indexed by group number 1 to 9 and set by close_group; escape() checks it before emitting a
  // back reference.
  bool closed_[kMaxRegexGroups + 1] = {};
  std::vector<OpenGroup> open_groups_;
};

// One search of one compiled program over one text: construct it, call search() once, then read
// gave_up(). It keeps a reference to the regex and a pointer into its code, so the regex must
// outlive it.
class Matcher {
 public:
  Matcher(const CompiledRegex& regex, std::string_view text) : regex_(regex), code_(regex.code), text_(text) {
    for (int i = 0; i <= kMaxRegexGroups; ++i) start_[i] = end_[i] = -1;
    // Remembering failures is sound only when a state's outcome depends on pc and position alone.
    // Back references read start_/end_ and repeated groups read frames_, so either one disables
    // it. Example: a 40-byte program on a 1023-character text needs 40 x 1024 = 40960 bits, that
    // is 640 words.
    if (!regex.has_back_references && !regex.has_repeated_groups &&
        regex.length * (text.size() + 1) <= kMemoLimit) {
      failed_.assign((regex.length * (text.size() + 1) + 63) / 64, 0);
    }
  }

  long search() {
    // An unanchored search also tries the start equal to the text length, where an empty match
    // such as "x*" or "$" can succeed.
    std::size_t last_start = regex_.anchored ? 0 : text_.size();
    for (std::size_t start = 0; start <= last_start; ++start) {
      if (regex_.first_literal >= 0) {
        // memchr jumps to the next start holding the first literal. If none is found the search
        // ends, since every later start would fail at the first operation. An anchored pattern
        // accepts only offset 0.
        const void* found = start < text_.size()
            ? std::memchr(text_.data() + start, regex_.first_literal, text_.size() - start)
            : nullptr;
        if (found == nullptr) return -1;
        start = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
        if (regex_.anchored && start != 0) return -1;
      }
      if (attempt(0, start)) return static_cast<long>(start);
      if (gave_up_) return -1;
    }
    return -1;
  }

  bool gave_up() const { return gave_up_; }

 private:
  struct Frame {
    std::size_t open_pc;
    unsigned count;             // iterations begun, this one included
    std::size_t iteration_start;
  };

  // Matching from (pc, pos) to the end of the program, remembering failures
  // where the outcome depends on nothing else.
  bool attempt(std::size_t pc, std::size_t pos) {
    // The bit index is pos x length + pc. Since pc < length and pos <= text size, it stays within
    // the length x (size + 1) bits allocated. A false caused by giving up is not recorded, because
    // it says nothing about the state.
    if (failed_.empty()) return run(pc, pos);
    std::size_t bit = pos * regex_.length + pc;
    if (failed_[bit / 64] & (std::uint64_t{1} << (bit % 64))) return false;
    bool matched = run(pc, pos);
    if (!matched && !gave_up_) failed_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    return matched;
  }

  // Steps add up over every start offset of the search. Once the total passes kStepBudget,
  // gave_up_ stays set and every pending attempt unwinds with false.
  bool spend(unsigned long steps) {
    steps_ += steps;
    if (steps_ > kStepBudget) gave_up_ = true;
    return !gave_up_;
  }

  // Walks non-branching operations in a loop. Repeated items and group operations hand off to
  // helpers that return the final result, so run never resumes after them.
  bool run(std::size_t pc, std::size_t pos) {
    for (;;) {
      if (!spend(1)) return false;
      unsigned char op = code_[pc];
      switch (op & kKindMask) {
        case kEnd:
          return true;
        case kEndAnchor:
          if (pos != text_.size()) return false;
          ++pc;
          continue;
        case kGroupOpen:
          return enter_group(pc, pos);
        case kGroupClose:
          return leave_group(pc, pos);
        default:
          break;
      }
      std::size_t next = item_end(pc);
      if (op & kRepeatFlags) return repeat_item(pc, next, pos);
      long length = item_length_at(pc, pos);
      if (length < 0) return false;
      pos += static_cast<std::size_t>(length);
      pc = next;
    }
  }

  // Called only on kChar, kAny, kClass and kBackReference, which reach run's default branch. The
  // interval bytes are included, so the result is the next operation. Example: "[a-z]\{1,3\}" at
  // pc 0 gives 2 + 2 + 2 = 6.
  std::size_t item_end(std::size_t pc) const {
    unsigned char op = code_[pc];
    std::size_t size = 1;
    switch (op & kKindMask) {
      case kChar: case kBackReference: size = 2; break;
      case kClass: size = 2 + 2 * std::size_t{code_[pc + 1]}; break;
      default: break;
    }
    return pc + size + ((op & kIntervalFlag) ? 2 : 0);
  }

  // A star item has no bound bytes, so bounds_at is read only under kIntervalFlag; a star means 0
  // to unbounded.
  void bounds(std::size_t bounds_at, unsigned char op, unsigned* low, unsigned* high) const {
    if (op & kIntervalFlag) {
      *low = code_[bounds_at];
      *high = code_[bounds_at + 1];
    } else {
      *low = 0;
      *high = kUnbounded;
    }
  }

  bool char_matches(std::size_t pc, unsigned char c) const {
    switch (code_[pc] & kKindMask) {
      case kChar: return code_[pc + 1] == c;
      case kAny: return true;
      case kClass: return class_matches(pc, c);
      default: return false;
    }
  }

  // Stops at the first range containing c; the negated flag then inverts the result.
  bool class_matches(std::size_t pc, unsigned char c) const {
    bool found = false;
    const unsigned char* range = code_ + pc + 2;
    for (unsigned i = 0; i < code_[pc + 1] && !found; ++i, range += 2) found = range[0] <= c && c <= range[1];
    return found != ((code_[pc] & kNegatedFlag) != 0);
  }

  // Length of the text the item at pc matches at pos, or -1.
  long item_length_at(std::size_t pc, std::size_t pos) const {
    // A back reference matches the exact text of group n's recorded span and may have length 0; it
    // fails while the group has no usable span.
    if ((code_[pc] & kKindMask) == kBackReference) {
      int n = code_[pc + 1];
      if (start_[n] < 0 || end_[n] < start_[n]) return -1;
      std::size_t length = static_cast<std::size_t>(end_[n] - start_[n]);
      if (text_.size() - pos < length) return -1;
      if (text_.compare(pos, length, text_.substr(static_cast<std::size_t>(start_[n]), length)) != 0) return -1;
      return static_cast<long>(length);
    }
    // Every other item matches exactly one character, and the end of the text counts as a
    // mismatch.
    if (pos >= text_.size() || !char_matches(pc, static_cast<unsigned char>(text_[pos]))) return -1;
    return 1;
  }

  // A repeated item: as many as allowed, then fewer until the rest matches.
  bool repeat_item(std::size_t pc, std::size_t next, std::size_t pos) {
    unsigned low, high;
    // next - 2 addresses the bound bytes that item_end counted; for a star item bounds() does not
    // read them.
    bounds(next - 2, code_[pc], &low, &high);
    std::size_t step = 1;
    // The referenced text is fixed, so each copy has the same length: it is measured once and used
    // as the step. An empty text repeats to nothing, so matching continues at next whatever the
    // bounds.
    if ((code_[pc] & kKindMask) == kBackReference) {
      long length = item_length_at(pc, pos);
      if (length < 0) return low == 0 && attempt(next, pos);
      if (length == 0) return attempt(next, pos);
      step = static_cast<std::size_t>(length);
    }
    // Greedy: count the consecutive copies up to high, then try the rest after k copies, from
    // count down to low. Example: "ab*c" on "abbbc" counts 3 b's at position 1 and succeeds at
    // once with k = 3, position 4.
    unsigned count = 0;
    while ((high == kUnbounded || count < high) && item_length_at(pc, pos + count * step) >= 0) ++count;
    if (!spend(count)) return false;
    if (count < low) return false;
    // k takes count, count - 1, ..., low, and the post-decrement test ends cleanly even when low
    // is 0.
    for (unsigned k = count + 1; k-- > low;) {
      if (attempt(next, pos + k * step)) return true;
      if (gave_up_) return false;
    }
    return false;
  }

  std::size_t close_of(std::size_t open_pc) const { return open_pc + code_[open_pc + 2]; }

  // pc + 3 skips the three-byte kGroupOpen. start_[n] is restored on failure, so a path that
  // backtracks past this group sees the earlier span.
  bool enter_group(std::size_t pc, std::size_t pos) {
    int n = code_[pc + 1];
    if (code_[pc] & kRepeatFlags) return iterate_group(pc, pos, 0);
    long saved = start_[n];
    start_[n] = pos;
    if (attempt(pc + 3, pos)) return true;
    start_[n] = saved;
    return false;
  }

  // Iteration `count` + 1 of a repeated group at pos, or the rest after it.
  bool iterate_group(std::size_t open_pc, std::size_t pos, unsigned count) {
    // While below high, it first tries one more iteration (greedy), pushing a Frame so the
    // matching leave_group finds this group and its count. If that fails, or high is reached, it
    // continues after the group only once at least low iterations are done. Spans are restored
    // before that fallback.
    std::size_t close_pc = close_of(open_pc);
    unsigned low, high;
    bounds(close_pc + 2, code_[close_pc], &low, &high);
    // after skips the two-byte close and, for an interval group, its two bound bytes.
    std::size_t after = close_pc + 2 + ((code_[close_pc] & kIntervalFlag) ? 2 : 0);
    int n = code_[open_pc + 1];
    if (high == kUnbounded || count < high) {
      long saved_start = start_[n], saved_end = end_[n];
      start_[n] = static_cast<long>(pos);
      frames_.push_back({open_pc, count + 1, pos});
      bool matched = attempt(open_pc + 3, pos);
      frames_.pop_back();
      if (matched) return true;
      start_[n] = saved_start;
      end_[n] = saved_end;
      if (gave_up_) return false;
    }
    return count >= low && attempt(after, pos);
  }

  // This iteration's frame is popped while the rest is matched, so the close of an enclosing
  // repeated group finds its own frame at the back. It is pushed again before returning to keep
  // iterate_group's pop_back paired. An empty iteration continues past the group without checking
  // low, since further empty iterations would change nothing and would keep restarting at the same
  // position.
  bool leave_group(std::size_t pc, std::size_t pos) {
    int n = code_[pc + 1];
    long saved = end_[n];
    end_[n] = static_cast<long>(pos);
    bool matched;
    if (code_[pc] & kRepeatFlags) {
      Frame frame = frames_.back();
      frames_.pop_back();
      if (pos == frame.iteration_start) {
        // An empty iteration: more of them would change nothing.
        std::size_t after = pc + 2 + ((code_[pc] & kIntervalFlag) ? 2 : 0);
        matched = attempt(after, pos);
      } else {
        matched = iterate_group(frame.open_pc, pos, frame.count);
      }
      frames_.push_back(frame);
    } else {
      // pc + 2 skips the two-byte kGroupClose of an unrepeated group.
      matched = attempt(pc + 2, pos);
    }
    if (!matched) end_[n] = saved;
    return matched;
  }

  const CompiledRegex& regex_;
  const unsigned char* code_;
  std::string_view text_;
  long start_[kMaxRegexGroups + 1];
  long end_[kMaxRegexGroups + 1];
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> failed_;
  unsigned long steps_ = 0;
  bool gave_up_ = false;
};

}  // namespace

// kTexts is ordered by error number, so number k reads kTexts[k - 1]; 0 and anything outside 1 to
// 12 get the formatted text.
std::string regex_error_text(int number) {
  static const char* const kTexts[] = {
      "Range endpoint too large",
      "Bad number",
      "\"\\digit\" out of range",
      "Illegal or missing delimiter",
      "No previous regular expression",
      "More \\)'s than \\('s in regular expression",
      "More \\('s than \\)'s in regular expression",
      "More than 2 numbers in \\{ \\}",
      "\\} expected after \\",
      "First number exceeds second in \\{ \\}",
      "[] imbalance",
      "Regular expression too complex",
  };
  if (number >= 1 && number <= 12) return kTexts[number - 1];
  return format_string("Unknown Regexp_compile error %d", number);
}

int compile_regex(std::string_view pattern, CompiledRegex* out) {
  return Compiler(pattern, out).compile();
}

long search_regex(const CompiledRegex& regex, std::string_view text, int* error) {
  Matcher matcher(regex, text);
  long offset = matcher.search();
  // error reports only giving up; compile errors are reported by compile_regex.
  if (error != nullptr) *error = matcher.gave_up() ? kRegexTooComplex : kRegexOk;
  return offset;
}

namespace {

// The alternatives of `pattern`: split at each "|" that is not escaped; "\|"
// becomes an ordinary bar, every other escape is kept for the compiler.
std::vector<std::string> split_alternatives(std::string_view pattern) {
  // Starting with one empty alternative means a trailing "|" leaves an empty last part, which
  // compile_regex rejects. Bars split even inside brackets. A lone trailing backslash is kept for
  // the compiler to report. Example: the characters a, backslash, backslash, bar, b give "a" plus
  // an escaped backslash, and "b".
  std::vector<std::string> alternatives(1);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '|') {
      alternatives.emplace_back();
    } else if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] != '|') alternatives.back() += '\\';
      alternatives.back() += pattern[++i];
    } else {
      alternatives.back() += pattern[i];
    }
  }
  return alternatives;
}

}  // namespace

// error must not be null. The result comes from the first alternative in pattern order that
// matches anywhere, not the leftmost match of all: "xyz|abc" on "abc-xyz" gives 4. Alternatives
// after a match are never compiled, so their errors go unreported.
long search_alternatives(std::string_view text, std::string_view pattern, int* error) {
  *error = kRegexOk;
  for (const std::string& alternative : split_alternatives(pattern)) {
    CompiledRegex regex;
    *error = compile_regex(alternative, &regex);
    if (*error != kRegexOk) return -1;
    long offset = search_regex(regex, text, error);
    if (*error != kRegexOk) return -1;
    if (offset >= 0) return offset;
  }
  return -1;
}

// Stops at the first alternative that fails to compile; nothing is searched.
int check_alternatives(std::string_view pattern) {
  for (const std::string& alternative : split_alternatives(pattern)) {
    CompiledRegex regex;
    int error = compile_regex(alternative, &regex);
    if (error != kRegexOk) return error;
  }
  return kRegexOk;
}

}  // namespace vor
