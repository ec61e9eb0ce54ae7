#include "vor/base/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "vor/base/local_time.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

constexpr std::size_t kMessageLineSize = 8192;
constexpr int kRepeatThreshold = 8;
constexpr int kMaxPromptFailures = 10;

// Appends text to a fixed buffer; what does not fit is cut off.
struct LineBuilder {
  char* data;
  std::size_t capacity;
  std::size_t length = 0;

  void append(const char* text, std::size_t n) {
    std::size_t room = capacity - 1 - length;
    if (n > room) n = room;
    std::memcpy(data + length, text, n);
    length += n;
    data[length] = '\0';
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  void append_format(const char* format, const FormatArg* args, std::size_t count,
                     ArgumentText argument_text = ArgumentText::kAsGiven) {
    length += format_into(data + length, capacity - length, format, args, count, argument_text);
  }
};

// Lines for the listing stream, collected until the buffer is full or
// another stream is written.  `fd` is the descriptor they go to; whether it
// is a terminal is found out once per descriptor.
struct ListingOutput {
  char data[65536];
  volatile std::size_t length = 0;
  int fd = -1;
  bool terminal = false;
  bool failed = false;  // a write to `fd` failed: the rest is dropped
};

ListingOutput listing;

// Where prompts go and replies come from; opened on first use.
struct InteractionDevices {
  int query_fd = -1;
  int reply_fd = -1;
  const char* query_name = nullptr;
  const char* reply_name = nullptr;
};

struct ReportingState {
  int count_by_number[highest_message_number() + 1] = {};
  volatile std::sig_atomic_t silenced = 0;
  volatile std::sig_atomic_t depth = 0;  // report_message frames active
  volatile std::sig_atomic_t limit_reached = 0;
  volatile std::sig_atomic_t issuing_finish_line = 0;  // message 165 in progress
  bool catalogue_dump = false;
  int last_logged_number = 0;
  char last_logged_letter = 0;
  int repeat_count = 0;
  std::string log_path;  // set before the run starts; read only while reporting
  bool log_enabled = false;
  bool log_failed = false;
  char prompt_buffer[4096] = "";
  std::size_t prompt_length = 0;
  char line_buffer[16384] = "";
  std::size_t line_length = 0;
  InteractionDevices devices;
};

ReportingState state;

int nesting() { return state.depth - 1; }

// Writes the log line "<tag and text>", or the repeat line before it, as the
// repeat suppression decides.
void log_through_suppression(int number, char letter, const char* text) {
  state.depth = state.depth + 1;
  if (number == state.last_logged_number) {
    ++state.repeat_count;
  } else {
    int left_out = state.repeat_count - kRepeatThreshold + 1;
    if (left_out > 0) {
      log_line("[%c%03d] PREVIOUS MESSAGE REPEATED %d MORE TIMES", state.last_logged_letter,
               state.last_logged_number, left_out);
    }
    state.repeat_count = 0;
  }
  if (state.repeat_count < kRepeatThreshold) log_line("%s", text);
  state.last_logged_number = number;
  state.last_logged_letter = letter;
  state.depth = state.depth - 1;
}

// Makes the listing buffer collect for the run's listing stream, sending
// out first what it holds for another one.
void aim_listing_at_stream() {
  if (listing.fd == run_options().listing_fd) return;
  flush_listing();
  listing.fd = run_options().listing_fd;
  listing.failed = false;
  struct termios modes{};
  listing.terminal = system_calls.tcgetattr(listing.fd, &modes) == 0;
}

void collect_listing(const char* data, std::size_t length) {
  aim_listing_at_stream();
  while (length > 0) {
    if (listing.length == sizeof listing.data) flush_listing();
    std::size_t room = sizeof listing.data - listing.length;
    std::size_t take = length < room ? length : room;
    std::memcpy(listing.data + listing.length, data, take);
    listing.length = listing.length + take;
    data += take;
    length -= take;
  }
}

void write_diagnostic(const char* line, std::size_t length) {
  flush_listing();
  char out[kMessageLineSize + 1];
  std::memcpy(out, line, length);
  out[length] = '\n';
  write_all(2, out, length + 1);
}

void write_listing(const char* line, std::size_t length) {
  collect_listing(line, length);
  collect_listing("\n", 1);
  if (listing.terminal) flush_listing();
}

void append_errno_suffix(LineBuilder& line, int error_number) {
  const char* description = strerrordesc_np(error_number);
  if (description != nullptr) {
    const FormatArg args[] = {error_number, description};
    line.append_format(": errno = %d, %s", args, 2);
  } else {
    const FormatArg args[] = {error_number};
    line.append_format(": !! bad errno %d !!", args, 1);
  }
}

// Appends "name: [X999] "; returns where the part for the log starts (after
// "name: ").  The name is cut to the longest a file name can be, so that an
// argv[0] of any length leaves room for the tag and the text.
std::size_t append_tag(LineBuilder& line, char letter, int number) {
  constexpr std::size_t kLongestShownName = 255;
  const std::string& name = run_options().invocation_name;
  line.append(name.c_str(), name.size() < kLongestShownName ? name.size() : kLongestShownName);
  line.append(": ");
  std::size_t log_start = line.length;
  if (letter != '\0') {
    const FormatArg args[] = {letter, number};
    line.append_format("[%c%03d] ", args, 2);
  } else {
    const FormatArg args[] = {number};
    line.append_format("[O%03d] ", args, 1);
  }
  return log_start;
}

void list_catalogue_row(const MessageEntry* row, LineBuilder& line) {
  const char* text = row != nullptr && row->text != nullptr ? row->text : "*** OBSOLETE MESSAGE NUMBER ***";
  line.append(text);
  if (row != nullptr && (row->form & kWithErrno)) line.append(": errno = %d, {description}");
  line.append("\n");
  flush_listing();
  write_all(1, line.data, line.length);
}

void route_by_class(const MessageEntry& row, int number, char letter, const LineBuilder& line,
                    std::size_t log_start) {
  const char* log_text = line.data + log_start;
  switch (row.msg_class) {
    case MessageClass::kError:
    case MessageClass::kWarning:
      log_through_suppression(number, letter, log_text);
      write_diagnostic(line.data, line.length);
      break;
    case MessageClass::kQuery:
    case MessageClass::kAlert:
      if (run_state().no_interaction) log_through_suppression(number, letter, log_text);
      {
        const FormatArg args[] = {line.data};
        put_prompt_args(row.msg_class == MessageClass::kAlert ? "%s\n" : "%s", args, 1);
      }
      flush_prompt();
      break;
    case MessageClass::kInformation:
      write_listing(line.data, line.length);
      break;
    case MessageClass::kLogOnly:
      log_through_suppression(number, letter, log_text);
      break;
    case MessageClass::kNone:
      break;
  }
}

void report_unknown_number(int number, LineBuilder& line, std::size_t log_start) {
  const FormatArg args[] = {number};
  line.append_format("[E999] unknown internal error %d!!!", args, 1);
  state.depth = state.depth + 1;
  log_line("%s", line.data + log_start);
  state.depth = state.depth - 1;
  state.last_logged_number = 0;
  state.repeat_count = 0;
  ++run_stats.error_count;
}

void count_message(int number, MessageClass msg_class) {
  if (number >= 0 && number <= highest_message_number()) ++state.count_by_number[number];
  if (msg_class == MessageClass::kError) ++run_stats.error_count;
  if (msg_class == MessageClass::kWarning) ++run_stats.warning_count;
}

// At the outermost level: report a reached limit and end the run.  A limit
// of 0 or less sets no limit (else every run would end at its first line).
void check_limits() {
  if (finish_started) return;  // the run is already ending
  if (global_params.VORMAXWARNINGS > 0 && run_stats.warning_count >= global_params.VORMAXWARNINGS) {
    state.limit_reached = 1;
    report_message(173, global_params.VORMAXWARNINGS);
  }
  if (global_params.VORMAXERRORS > 0 && run_stats.error_count >= global_params.VORMAXERRORS) {
    state.limit_reached = 1;
    report_message(174, global_params.VORMAXERRORS);
  }
  if (state.limit_reached) finish_run();
}

// `argument_text` tells how the arguments' text is shown: a name or an
// archive field has its control bytes escaped, so that it can neither move
// the terminal nor forge a line of the log; a listing line collected by
// put_text() has had that done already.
void report_in_frame(int number, const FormatArg* args, std::size_t count, int saved_errno,
                     ArgumentText argument_text) {
  bool finish_line = number == 165 && !state.catalogue_dump;
  if (finish_line) {
    state.silenced = 1;
    state.issuing_finish_line = 1;
  }
  if (nesting() > 5) state.silenced = 1;
  const MessageEntry* row = find_message(number);
  char letter = row != nullptr ? class_letter(row->msg_class) : '\0';

  char buffer[kMessageLineSize];
  buffer[0] = '\0';
  LineBuilder line{buffer, sizeof buffer};
  std::size_t log_start = 0;
  if (row == nullptr || (row->form & kPrefixed) || state.catalogue_dump) {
    log_start = append_tag(line, letter, number);
  }
  if (state.catalogue_dump) {
    list_catalogue_row(row, line);
    return;
  }
  if (row == nullptr) {
    report_unknown_number(number, line, log_start);
  } else {
    count_message(number, row->msg_class);
    line.append_format(row->text, args, count, argument_text);
    if ((row->form & kWithErrno) && saved_errno > 0) append_errno_suffix(line, saved_errno);
    route_by_class(*row, number, letter, line, log_start);
  }
  if (finish_line) state.issuing_finish_line = 0;
  if (nesting() == 0) {
    state.depth = state.depth + 1;  // limit reports and the finish run one level down
    check_limits();
    state.depth = state.depth - 1;
  }
}

// --- Prompt and reply devices -------------------------------------------

int open_interaction_device(const std::string& path, bool for_writing) {
  int how = for_writing ? W_OK : R_OK;
  if (system_calls.access(path.c_str(), how) != 0) return -1;
  return system_calls.open(path.c_str(), (for_writing ? O_WRONLY : O_RDONLY) | O_NOCTTY, 0);
}

void open_interaction_devices() {
  InteractionDevices& d = state.devices;
  if (d.query_fd >= 0 && d.reply_fd >= 0) return;
  if (run_state().no_interaction) {
    if (d.query_fd < 0) { d.query_fd = 2; d.query_name = "error stream"; }
    if (d.reply_fd < 0) { d.reply_fd = 2; d.reply_name = "error stream"; }
    return;
  }
  if (d.query_fd < 0) {
    d.query_fd = open_interaction_device(run_options().queries_path, true);
    d.query_name = run_options().queries_path.c_str();
    if (d.query_fd < 0) {
      report_message(50, run_options().queries_path);
      d.query_fd = 2;
      d.query_name = "error stream";
    }
  }
  if (d.reply_fd < 0) {
    d.reply_fd = open_interaction_device(run_options().replies_path, false);
    d.reply_name = run_options().replies_path.c_str();
    if (d.reply_fd < 0) {
      report_message(50, run_options().replies_path);
      d.reply_fd = 2;
      d.reply_name = "error stream";
      if (run_options().no_tty) run_state().no_interaction = true;
    }
  }
}

bool write_prompt_once(const char* data, std::size_t length, std::size_t* done) {
  while (*done < length) {
    ssize_t n = system_calls.write(state.devices.query_fd, data + *done, length - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    *done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

namespace {

void report_with(int number, const FormatArg* args, std::size_t count, ArgumentText argument_text) {
  int saved_errno = errno;
  if (state.silenced) return;
  state.depth = state.depth + 1;
  report_in_frame(number, args, count, saved_errno, argument_text);
  state.depth = state.depth - 1;
  errno = saved_errno;
}

}  // namespace

void report_message_args(int number, const FormatArg* args, std::size_t count) {
  report_with(number, args, count, ArgumentText::kControlsEscaped);
}

namespace {

// Adds formatted text to one of the collecting buffers (listing line, prompt).
template <std::size_t N>
void collect(char (&buffer)[N], std::size_t& length, const char* format, const FormatArg* args,
             std::size_t count, ArgumentText argument_text) {
  LineBuilder line{buffer, N, length};
  line.append_format(format, args, count, argument_text);
  length = line.length;
}

}  // namespace

void put_text_args(const char* format, const FormatArg* args, std::size_t count) {
  collect(state.line_buffer, state.line_length, format, args, count, ArgumentText::kControlsEscaped);
}

void end_line() {
  char copy[sizeof state.line_buffer];
  std::memcpy(copy, state.line_buffer, state.line_length);
  const FormatArg copied[] = {FormatArg(std::string_view(copy, state.line_length))};
  state.line_length = 0;
  state.line_buffer[0] = '\0';
  report_with(116, copied, 1, ArgumentText::kAsGiven);
}

void discard_partial_line() {
  state.line_length = 0;
  state.line_buffer[0] = '\0';
}

namespace {

const char* listing_stream_name(int fd) {
  if (fd == 1) return "standard output";
  if (fd == 2) return "error stream";
  return "listing file";
}

// Writes listing text out.  The first failure is an error of the run and the
// listing is dropped from then on; when the reader has gone (EPIPE) nobody
// will see what follows, so the run ends, with its summary and log line.
void write_listing_out(const char* data, std::size_t length) {
  if (listing.failed || length == 0) return;
  if (write_all(listing.fd, data, length)) return;
  listing.failed = true;
  bool reader_gone = errno == EPIPE;
  report_message(40, listing_stream_name(listing.fd));
  if (reader_gone && !finish_started) finish_run();
}

}  // namespace

void flush_listing() {
  std::size_t length = listing.length;
  listing.length = 0;
  write_listing_out(listing.data, length);
}

void write_listing_text(const char* data, std::size_t length) {
  collect_listing(data, length);
  if (listing.terminal) flush_listing();
}

void write_listing_now(const char* data, std::size_t length) {
  aim_listing_at_stream();
  flush_listing();
  write_listing_out(data, length);
}

void put_prompt_args(const char* format, const FormatArg* args, std::size_t count) {
  collect(state.prompt_buffer, state.prompt_length, format, args, count, ArgumentText::kAsGiven);
}

void flush_prompt() {
  char data[sizeof state.prompt_buffer];
  std::size_t length = state.prompt_length;
  std::memcpy(data, state.prompt_buffer, length);
  state.prompt_length = 0;
  state.prompt_buffer[0] = '\0';
  flush_listing();
  open_interaction_devices();
  std::size_t done = 0;
  for (int failures = 0; failures < kMaxPromptFailures; ++failures) {
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    bool written = write_prompt_once(data, length, &done);
    sigaction(SIGPIPE, &previous, nullptr);
    if (written) return;
    sleep(1);
    close_interaction_devices();
    open_interaction_devices();
  }
}

int reply_descriptor() {
  open_interaction_devices();
  return state.devices.reply_fd;
}

void close_interaction_devices() {
  InteractionDevices& d = state.devices;
  if (d.query_fd > 2) system_calls.close(d.query_fd);
  if (d.reply_fd > 2 && d.reply_fd != d.query_fd) system_calls.close(d.reply_fd);
  d = InteractionDevices{};
}

namespace {

// Opens the log for one line.  The open never waits: a FIFO without a reader
// (ENXIO) is a log that cannot be opened, like any other failure.
int open_execution_log() {
  return system_calls.open(state.log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666);
}

// The log is given up for the rest of the run, with a warning that says why.
// The FINISH line silences every message after it, but not the failure of
// its own log write (a FIFO whose reader has gone): that warning is still
// told, and the finish counts it in the exit code.
void give_up_execution_log() {
  state.log_failed = true;
  bool lift_silence = state.issuing_finish_line && state.silenced;
  if (lift_silence) state.silenced = 0;
  report_message(162, "execution log", state.log_path);
  if (lift_silence) state.silenced = 1;
}

}  // namespace

void log_line_args(const char* format, const FormatArg* args, std::size_t count) {
  if (!state.log_enabled || state.log_failed) return;
  int fd = open_execution_log();
  if (fd < 0) {
    give_up_execution_log();
    return;
  }
  struct tm now{};
  to_local_time(time(nullptr), &now);
  char buffer[kMessageLineSize + 256];
  LineBuilder line{buffer, sizeof buffer};
  const FormatArg fields[] = {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                              now.tm_min, now.tm_sec, static_cast<int>(getpid()),
                              run_options().user_name};
  line.append_format("%02d%02d%02d %02d:%02d:%02d|%d|%s|", fields, 8);
  line.append_format(format, args, count, ArgumentText::kControlsEscaped);
  line.append("\n");
  // A reader that does not keep up with a FIFO makes the write fail with
  // EAGAIN rather than stop the run.
  bool written = write_all(fd, line.data, line.length);
  int write_errno = errno;
  system_calls.close(fd);
  if (!written) {
    errno = write_errno;
    give_up_execution_log();
  }
}

void enable_execution_log(int argc, char** argv) {
  const char* path = std::getenv("VOREXECLOG");
  if (path == nullptr) path = "/var/log/vorexeclog";
  const std::string& name = run_options().invocation_name;
  bool enabled = argc > 1 && name != "Vor" && name != "writecnt" && name != "sanevor" &&
                 path[0] != '\0' && std::strchr(argv[1], 'h') == nullptr;
  // A path of any length is kept: one too long to open is reported by the
  // first log line like every log that cannot be opened.
  state.log_enabled = enabled;
  state.log_path = enabled ? path : "";
}

const char* execution_log_path() { return state.log_enabled ? state.log_path.c_str() : nullptr; }

void dump_catalogue() {
  state.catalogue_dump = true;
  flush_listing();
  write_all(1, "MAX_MSGNO = 250\n", 16);
  for (int number = 1; number <= kMaxListedMessage; ++number) report_message_args(number, nullptr, 0);
  for (int number = kFirstLaterMessage; number <= kLastMessage; ++number) report_message_args(number, nullptr, 0);
  state.catalogue_dump = false;
}

int message_count(int number) {
  return number >= 0 && number <= highest_message_number() ? state.count_by_number[number] : 0;
}

void reset_reporting_state() {
  flush_listing();
  listing.fd = -1;
  close_interaction_devices();
  state.~ReportingState();
  new (&state) ReportingState();
}

bool message_limit_reached() { return state.limit_reached != 0; }

}  // namespace vor
