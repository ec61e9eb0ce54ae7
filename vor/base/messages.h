// Numbered messages, listing lines, prompts and the execution log.
//
// report_message() is the one way vor says anything: it formats a catalogue
// text with typed arguments (checked against the text while compiling), counts
// warnings and errors, routes the line by the message's class (diagnostic
// stream, prompt device, listing stream, execution log) and ends the run
// through finish_run() when a warning or error limit is reached.
//
// Text arguments of messages, listing lines and log lines (file names,
// archive fields, command-line words) have their control bytes shown as a
// backslash and three octal digits: a name can neither send terminal escapes
// nor start a forged line of the execution log.  Prompt text is composed by
// vor itself and goes out as given.
//
// This module owns the reporting state (counts by number, nesting, silencing,
// repeat suppression of the log) and the line and prompt buffers.  Nothing in
// the reporting path allocates memory or uses stdio, so reports may be issued
// from the signal handlers of the run driver.
#pragma once

#include <cstddef>
#include <type_traits>

#include "vor/base/message_catalogue.h"
#include "vor/base/printf_format.h"

namespace vor {

// A message number checked while compiling: it must have a catalogue row whose
// text takes exactly the argument types of the call.
template <typename... Args>
struct CheckedMessage {
  int number;
  consteval CheckedMessage(int n) : number(n) {
    int index = message_index(n);
    if (index < 0) throw "no catalogue row with this message number";
    if (!format_fits<Args...>(kMessageCatalogue[index].text))
      throw "arguments do not fit the catalogue text";
  }
};

// Issues message `number` with `count` arguments.  Unknown numbers and
// arguments that do not fit the text are handled safely (see the catalogue
// and printf_format.h); normal code calls the checked report_message().
void report_message_args(int number, const FormatArg* args, std::size_t count);

template <typename... Args>
void report_message(CheckedMessage<std::type_identity_t<Args>...> message, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg("")};
  report_message_args(message.number, list, sizeof...(Args));
}

// Listing lines: put_text() collects, end_line() issues the collected text as
// message 116 (no prefix, listing stream) and empties the buffer.
void put_text_args(const char* format, const FormatArg* args, std::size_t count);
template <typename... Args>
void put_text(CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg("")};
  put_text_args(format.text, list, sizeof...(Args));
}
void end_line();

// The listing stream is buffered: its lines collect in a fixed buffer that
// goes out when full (line by line when the stream is a terminal), before
// anything is written to the diagnostic stream or the prompt device, before a
// child process starts, and when the run ends.  No allocation, no stdio.
void flush_listing();
// Text for the listing stream, collected with its lines.
void write_listing_text(const char* data, std::size_t length);
// Text that must show at once (a progress counter), after the lines
// collected so far.
void write_listing_now(const char* data, std::size_t length);

// Prompts: put_prompt() collects, flush_prompt() writes to the prompt device.
void put_prompt_args(const char* format, const FormatArg* args, std::size_t count);
template <typename... Args>
void put_prompt(CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg("")};
  put_prompt_args(format.text, list, sizeof...(Args));
}
void flush_prompt();

// Descriptor replies are read from (opened on first use; the diagnostic
// stream's descriptor when the reply device cannot be opened).
int reply_descriptor();
// Closes the prompt and reply devices (they are opened again on next use).
void close_interaction_devices();

// One execution-log line with the date, time, process id and user in front.
void log_line_args(const char* format, const FormatArg* args, std::size_t count);
template <typename... Args>
void log_line(CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg("")};
  log_line_args(format.text, list, sizeof...(Args));
}

// Decides whether this run writes the execution log (set-up step 4).
void enable_execution_log(int argc, char** argv);
// The log file in use, or nullptr when logging is off.
const char* execution_log_path();

// The -hhhh report: every message number from 1 to 250 with its tag and text.
void dump_catalogue();

// How often message `number` was reported in this run.
int message_count(int number);

// True once a warning or error limit was reached.
bool message_limit_reached();

// Starts the reporting afresh, as at process start (counts, repeat state,
// buffers, devices); used by tests that issue messages in one process.
void reset_reporting_state();

// Drops whatever a listing line had collected (used when the run ends from a
// signal handler, which may have interrupted the collection).
void discard_partial_line();

}  // namespace vor
