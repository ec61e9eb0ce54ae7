/*
 * Turns a run's arguments into RunOptions and run-state fields. parse_options() drives getopt over
 * the mode and option letters and offers each letter first to the mode setter, then to the flag
 * setter, then to the argument setter. When none accepts a letter, the run ends through
 * usage_failure(). After the scan it collects the operands, decides whether the run may interact,
 * and takes the archive name from the first -f device or else from VORDEV. apply_io_redirect() is
 * public as well and may open the listing file at once.
 */
#include "vor/driver/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/driver/run_driver.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/device/raw_partitions.h"

namespace vor {
namespace {

// Longest archive name accepted. A name of exactly 1023 characters passes, and a longer one ends
// the run with message 14.
constexpr std::size_t kMaxPathLength = 1023;

// The usage error is counted before finish_run(). That call must not return, because this function
// is declared [[noreturn]] and parse_options relies on it.
[[noreturn]] void usage_failure() {
  print_usage();
  ++run_stats.error_count;
  finish_run();
}

// Each -f appends to the list, so repeated -f options build the device list in order, and the
// first one becomes the archive.
void add_device(const char* name) {
  run_config.options.devices.emplace_back(name);
}

// -r names a raw partition; it is looked up at once (the raw-partition table
// reports a name it does not describe).
void look_up_raw_partition(const char* name) {
  run_config.options.raw_arg = name;
  choose_raw_partition(name);
}

// d, g and h count their repeats, so -dd sets diff_level to 2, while the other letters only set a
// flag. parse_options passes only letters found in kModeLetters.
void set_mode_letter(int letter) {
  RunOptions& c = run_config.options;
  switch (letter) {
    case 'c': c.create = true; break;
    case 'd': ++c.diff_level; break;
    case 'e': c.estimate = true; break;
    case 'g': ++c.info_level; break;
    case 'h': ++c.help_level; break;
    case 'i': c.inspect = true; break;
    case 't': c.toc = true; break;
    case 'x': c.extract = true; break;
  }
}

// Letters without an argument.
bool set_flag_letter(int letter) {
  // Returns false for a letter it does not know, so that parse_options can try it as an argument
  // letter next. 'Y' is accepted and sets nothing.
  RunOptions& c = run_config.options;
  switch (letter) {
    case 'A': c.no_autoscan = true; return true;
    case 'a': ++c.reset_atime_level; return true;
    // -B sets both no_tty and no_interaction at once.
    case 'B': run_state().no_interaction = c.no_tty = true; return true;
    case 'C': c.chown_to_caller = true; return true;
    case 'D': c.double_buffer = true; return true;
    case 'E': c.keep_existing = true; return true;
    case 'F': c.no_checksums = true; return true;
    case 'G': c.make_catalog = true; return true;
    case 'j': c.progress = true; return true;
    case 'l': c.no_link_report = true; return true;
    case 'm': c.one_filesystem = true; return true;
    case 'O': c.no_volume_check = true; return true;
    case 'p': c.no_seek = true; return true;
    case 'R': c.skip_remote = true; return true;
    case 'v': ++c.verbosity; return true;
    case 'V': ++c.summary; return true;
    case 'w': run_state().confirm = true; return true;
    case 'X': c.use_patterns = true; return true;
    case 'Y': return true;
    // The bit is ORed in, so any sparse bit set by -S is kept regardless of letter order.
    case 'Z': run_state().compression |= kCompressionLzw; return true;
    default: return false;
  }
}

// Letters with an argument.
bool set_argument_letter(int letter, const char* arg) {
  // '#' consumes its argument and keeps nothing. Most letters store both the text and a _given
  // flag, so an empty argument stays distinct from an absent option.
  RunOptions& c = run_config.options;
  switch (letter) {
    case '#': return true;
    case 'b': c.buffer_size_arg = arg; c.buffer_size_given = true; return true;
    case 'f': add_device(arg); return true;
    case 'I': apply_io_redirect(arg); return true;
    case 'L': run_state().label = arg; c.label_given = true; return true;
    case 'n': c.newer_arg = arg; c.newer_given = true; return true;
    case 'N': c.compress_bits_arg = arg; return true;
    case 'o': c.owner_arg = arg; c.owner_given = true; return true;
    case 'P': c.path_opts_arg = arg; return true;
    case 'Q': c.quirk_arg = arg; return true;
    case 'r': look_up_raw_partition(arg); return true;
    case 's': c.media_size_arg = arg; c.media_size_given = true; return true;
    // -S also turns on the sparse bit of the compression mask.
    case 'S': c.sparse_threshold_arg = arg; run_state().compression |= kCompressionSparse; return true;
    case 'T': c.translate_path = arg; c.translate_given = true; return true;
    case 'u': c.overwrite_types_arg = arg; c.overwrite_types_given = true; return true;
    case 'U': c.max_depth_arg = arg; c.max_depth_given = true; return true;
    default: return false;
  }
}

// A failed open reports message 16 and leaves the current listing in place. On success, pending
// listing output is flushed before the switch. The old descriptor is closed only when it is above
// 2, so standard streams stay open.
void open_listing_file(const std::string& path) {
  int fd = system_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    report_message(16, path);
    return;
  }
  flush_listing();
  if (run_config.options.listing_fd > 2) system_calls.close(run_config.options.listing_fd);
  run_config.options.listing_fd = fd;
}

}  // namespace

// Only the prefix selects the form: "q,/tmp/x" sets queries_path to "/tmp/x". Any other text
// reports message 98, but io_redirect_given is still set.
void apply_io_redirect(const std::string& argument) {
  RunOptions& c = run_config.options;
  c.io_redirect_given = true;
  if (argument == "b") {
    c.queries_path = "/dev/vor.q";
    c.replies_path = "/dev/vor.r";
    c.queries_redirected = c.replies_redirected = true;
  } else if (argument.rfind("q,", 0) == 0) {
    c.queries_path = argument.substr(2);
    c.queries_redirected = true;
  } else if (argument.rfind("r,", 0) == 0) {
    c.replies_path = argument.substr(2);
    c.replies_redirected = true;
  } else if (argument.rfind("l,", 0) == 0) {
    open_listing_file(argument.substr(2));
  } else {
    report_message(98, argument);
  }
}

void parse_options(int argc, char** argv) {
  // Only the invocation name "writecnt" may run with no arguments at all.
  if (argc < 2 && run_config.options.invocation_name != "writecnt") usage_failure();
  // '+': stop at the first operand, as POSIX getopt does; ':' first keeps
  // getopt itself quiet, the usage text says what is wrong.
  static const std::string option_string =
      std::string("+:") + kModeLetters + kOptionLetters;
  // Resetting optind to 1 lets a repeated call rescan from the first argument.
  opterr = 0;
  optind = 1;
  int letter;
  while ((letter = getopt(argc, argv, option_string.c_str())) != -1) {
    // Because of the leading ':', a missing argument comes back as ':' and an unknown letter as
    // '?'.
    if (letter == '?' || letter == ':') usage_failure();
    if (std::strchr(kModeLetters, letter) != nullptr) set_mode_letter(letter);
    else if (!set_flag_letter(letter) && !set_argument_letter(letter, optarg)) usage_failure();
  }
  // With '+', optind stops at the first operand, so every later word is a file, even one starting
  // with '-'.
  for (int i = optind; i < argc; ++i) run_config.options.file_args.emplace_back(argv[i]);
  if (run_config.options.no_tty && !(run_config.options.queries_redirected && run_config.options.replies_redirected))
    run_state().no_interaction = true;
  // When there is neither -f nor VORDEV, run_state().archive keeps its earlier value.
  const std::string* archive = nullptr;
  if (!run_config.options.devices.empty()) archive = &run_config.options.devices.front();
  // Holds the VORDEV copy so that archive can point at it until it is copied into run_state.
  std::string from_environment;
  if (archive == nullptr) {
    if (const char* dev = std::getenv("VORDEV")) {
      from_environment = dev;
      archive = &from_environment;
    }
  }
  if (archive != nullptr) {
    // Going on without it would put the default device in place of the one named.
    if (archive->size() > kMaxPathLength) {
      report_message(14, *archive, static_cast<int>(kMaxPathLength));
      finish_run();
    }
    run_state().archive = *archive;
  }
}

// The ':' markers are stripped, so "b:" prints as "b" in the bracketed option list.
void print_usage() {
  std::string options;
  for (const char* p = kOptionLetters; *p; ++p) {
    if (*p != ':') options += *p;
  }
  put_text("usage:  %s -%s [-%s] file(s)...\n", "vor", kModeLetters, options);
  put_text("Examples:\n");
  put_text("  backup: vor -cvf /dev/tape /path-to-backup\n");
  put_text(" restore: vor -xvf /dev/tape /file(s)-to-restore\n");
  end_line();
}

}  // namespace vor
