/*
 * Turns the command line and the environment into the run's settled configuration in
 * run_config.options and run_state(). setup_run records the run's identity, reads the device
 * table, parses the options, logs the START line, and then calls validate(). validate() checks the
 * modes and settles each option in a fixed order, because later steps read what earlier ones
 * wrote; settle_device, for example, fills device_entry, which confirm_name and the buffer sizing
 * then use. After that come the mount command checks, the size self-checks, the name list and the
 * catalog pass. A failed check reports its message and calls finish_run, so none of these
 * functions returns after a refusal.
 */
#include "vor/driver/run_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vor/driver/command_line.h"
#include "vor/base/size_text.h"
#include "vor/select/name_tree.h"
#include "vor/base/local_time.h"
#include "vor/base/file_status.h"
#include "vor/base/messages.h"
#include "vor/base/release.h"
#include "vor/base/run_config.h"
#include "vor/driver/run_driver.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/driver/run_steps.h"
#include "vor/base/system_calls.h"
#include "vor/device/device_entry.h"
#include "vor/base/global_params.h"
#include "vor/archive/archive_creation.h"
#include "vor/base/archive_name_check.h"
#include "vor/base/name_cache.h"
#include "vor/device/device_table.h"
#include "vor/device/table_source.h"
#include "vor/format/archive_header.h"
#include "vor/select/date_parser.h"
#include "vor/select/file_selection.h"
#include "vor/select/path_translation.h"
#include "vor/select/pattern_file.h"
#include "vor/format/buffer_sizes.h"

namespace vor {
namespace {

// Block size in bytes. Media sizes are counted in these blocks, and it is also the buffer size
// used when nothing else gives one.
constexpr unsigned long kBlockSize = 2048;

// The checks below end the run: report, then finish.
template <typename... Args>
[[noreturn]] void fail(CheckedMessage<std::type_identity_t<Args>...> message, const Args&... args) {
  report_message(message, args...);
  finish_run();
}

// An empty text counts as not a number, and so does a sign or a space, so "" or "-1" is refused as
// a depth or a uid.
bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A size in kilobytes as a message shows it.
int kilobytes_shown(unsigned long bytes) {
  // Truncates to whole kilobytes and caps at INT_MAX so the int cannot overflow; 5000 bytes shows
  // as 4.
  return static_cast<int>(std::min<unsigned long>(bytes / 1024, INT_MAX));
}

// A buffer size from -b or the device table, rounded up to whole blocks; one
// above the largest buffer is refused and ends the run before the archive is
// touched.
unsigned usable_buffer_size(unsigned long bytes) {
  unsigned long rounded = round_up_to_whole_blocks(bytes);
  if (rounded > kLargestBufferSize) {
    report_message(8, kilobytes_shown(rounded), kilobytes_shown(kLargestBufferSize));
    finish_failed_run();
  }
  return static_cast<unsigned>(rounded);
}

// The invocation name is argv[0] after its last slash, so "/usr/bin/writecnt" gives "writecnt",
// and later steps choose behaviour by that name. The command line is rebuilt with single spaces.
// The archive id comes from the start time and the pid. Prompts and replies default to /dev/tty,
// and VORTAB and VORCATDIR override their paths only when set.
void set_identity(int argc, char** argv) {
  RunOptions& c = run_config.options;
  c.real_uid = getuid();
  c.real_gid = getgid();
  c.pid = getpid();
  // With argc of 0 or a null argv[0], the name falls back to "vor".
  const char* argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "vor";
  const char* slash = std::strrchr(argv0, '/');
  c.invocation_name = slash != nullptr ? slash + 1 : argv0;
  c.user_name = uid_to_name(c.real_uid);
  c.command_line.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) c.command_line += ' ';
    c.command_line += argv[i] != nullptr ? argv[i] : "";
  }
  c.start_time = time(nullptr);
  run_state().archive_id = form_archive_id(c.start_time, c.pid);
  c.queries_path = c.replies_path = "/dev/tty";
  if (const char* tab = std::getenv("VORTAB")) c.vortab_path = tab;
  if (const char* dir = std::getenv("VORCATDIR")) c.catalog_dir = dir;
  c.file_list_from_stdin = false;
}

// Writes the START line (message 163); "Bg" is appended to the release text when no terminal could
// be opened.
void log_start_line() {
  std::string release = format_string("r %d.%d.%d.%s%s", kReleaseMajor, kReleaseMinor,
                                      kVariantNumber, kVariantText, run_config.options.no_tty ? "Bg" : "");
  report_message(163, release, run_config.options.command_line);
}

// A creation that writes its archive to standard output sends the listing
// still aimed there to standard error, however "-" was chosen (-f, VORDEV or
// the device table's default device): lines among the blocks would spoil
// the archive.
void keep_listing_off_archive_stream() {
  RunOptions& c = run_config.options;
  // Only a listing still on descriptor 1 is moved; one already sent elsewhere stays where it is.
  if (c.create && run_state().archive == "-" && c.listing_fd == 1) c.listing_fd = 2;
}

// A creation compresses when the LZW bit is set, or when only the sparse bit is set. Otherwise the
// mode follows the reading mode: an estimate (only with some compression), then extraction, then
// difference. The sparse threshold given here may be replaced later by
// settle_compression_arguments. This runs before settle_device, so an archive left to the default
// device is checked again there.
void settle_compression_mode() {
  RunOptions& c = run_config.options;
  int mode = (run_state().compression & kCompressionLzw) ? kCompressArchive : kNoCompression;
  if (!c.create) {
    if (c.estimate && run_state().compression != 0) mode = kCompressMeasure;
    else if (c.extract) mode = kCompressRestore;
    else if (c.diff_level > 0) mode = kCompressCompare;
    else mode = kNoCompression;
  } else if ((run_state().compression & kCompressionSparse) && mode == kNoCompression) {
    mode = kCompressArchive;
  }
  c.compression_mode = mode;
  c.sparse_threshold = c.extract ? 2097152 : 2560;
  keep_listing_off_archive_stream();
}

// --- Validation ---------------------------------------------------------

void check_modes() {
  RunOptions& c = run_config.options;
  if (c.invocation_name == "writecnt") {
    c.double_buffer = false;
    return;
  }
  // Each flag adds 0 or 1. -c with -d gives 2 and is allowed. -c with -d and -i gives 3 and is
  // refused with 170. No mode at all is refused with 1.
  int modes = c.create + (c.diff_level > 0) + c.estimate + (c.info_level > 0) + (c.help_level > 0) +
              c.inspect + c.toc + c.extract;
  if (modes == 0) fail(1);
  bool create_with_pass = modes == 2 && c.create && (c.diff_level > 0 || c.inspect);
  if (modes > 1 && !create_with_pass) fail(170);
  // The header information mode never double-buffers.
  if (c.info_level > 0) c.double_buffer = false;
}

void check_translation_table() {
  if (!run_config.options.translate_given) return;
  if (run_config.options.translate_path.empty()) fail(169);
  load_run_translations(run_config.options.translate_path);
}

void check_max_depth() {
  if (!run_config.options.max_depth_given) return;
  // Only plain digits pass, so a negative depth can never be set.
  if (!all_digits(run_config.options.max_depth_arg)) fail(239, run_config.options.max_depth_arg);
  run_config.options.max_depth = std::strtol(run_config.options.max_depth_arg.c_str(), nullptr, 10);
}

// Names and an archive that is read cannot both come from standard input.
void refuse_standard_input_twice() {
  const RunOptions& c = run_options();
  // Creation and estimate read names, not an archive, from standard input, so they are exempt.
  if (c.file_list_from_stdin && run_state().archive == "-" && !c.create && !c.estimate) fail(61);
}

void check_standard_input() {
  RunOptions& c = run_config.options;
  // Both the first and the last operand must be "-"; a single "-" operand satisfies both.
  if (c.file_args.empty() || c.file_args.front() != "-" || c.file_args.back() != "-") return;
  c.file_list_from_stdin = true;
  refuse_standard_input_twice();
}

// The argument is tried as the path of an existing file, whose owner is taken, then as a user
// name, then as a decimal uid. "1001", with no file or user of that name, gives uid 1001.
void settle_owner() {
  RunOptions& c = run_config.options;
  if (!c.owner_given) return;
  struct stat status{};
  unsigned uid = 0;
  if (system_calls.stat(c.owner_arg.c_str(), &status) == 0) {
    uid = status.st_uid;
  } else if (long known = name_to_uid(c.owner_arg); known >= 0) {
    uid = static_cast<unsigned>(known);
  } else {
    if (!all_digits(c.owner_arg)) fail(54, c.owner_arg);
    uid = static_cast<unsigned>(std::strtoul(c.owner_arg.c_str(), nullptr, 10));
  }
  c.owner_uid = uid;
  if (c.verbosity >= 2) {
    put_text("select files owned by %s (uid %d)", uid_to_name(uid), static_cast<int>(uid));
    end_line();
  }
}

// Letters after the first comma of -n select the times compared.
unsigned parse_date_kinds(const std::string& letters, std::string* names) {
  unsigned kinds = 0;
  for (char letter : letters) {
    unsigned kind = 0;
    const char* name = nullptr;
    switch (std::tolower(static_cast<unsigned char>(letter))) {
      case 'a': kind = kAccessTime; name = "access"; break;
      case 'c': kind = kChangeTime; name = "create"; break;
      case 'm': kind = kModifyTime; name = "modify"; break;
      default: *names = "modify"; return kModifyTime;
    }
    if (kinds & kind) continue;
    kinds |= kind;
    if (!names->empty()) *names += '|';
    *names += name;
  }
  if (kinds == 0) {
    *names = "modify";
    return kModifyTime;
  }
  return kinds;
}

void settle_date_selection() {
  RunOptions& c = run_config.options;
  if (!c.newer_given) return;
  std::string text = c.newer_arg;
  c.newer_inverted = !text.empty() && text[0] == '!';
  if (c.newer_inverted) text.erase(0, 1);
  std::string names = "modify";
  c.newer_times = kModifyTime;
  std::size_t comma = text.find(',');
  // The length after the comma must be at most three, so "/tmp/x,am" splits into a path and two
  // kinds, while a longer tail stays part of the date text.
  if (comma != std::string::npos && text.size() - comma - 1 <= 3) {
    names.clear();
    c.newer_times = parse_date_kinds(text.substr(comma + 1), &names);
    text.erase(comma);
  }
  // Set before the date is parsed and before settle_path_switches, so an upper-case P among the
  // path letters can still turn it back on.
  run_state().path_archive_dirs = false;
  struct stat status{};
  if (system_calls.stat(text.c_str(), &status) == 0) {
    c.newer_time = status.st_mtime;
  } else if (!parse_date(text, run_config.options.start_time, &c.newer_time)) {
    // An unreadable date is reported but does not stop the run; newer_time keeps its earlier value
    // while newer_times is already set.
    report_message(51, text);
    return;
  }
  if (c.verbosity >= 2) {
    DateText date;
    format_date_text(c.newer_time, &date);
    if (c.newer_inverted) put_text("select files with (%s) time on or before %s", names, date.text);
    else put_text("select files with (%s) time after %s", names, date.text);
    end_line();
  }
}

// An empty argument leaves no types. 'r' and 'f' both mean regular files. 'q' means all types and
// also asks before overwriting. Any other letter ends the run with 224.
void settle_overwrite_types() {
  RunOptions& c = run_config.options;
  if (!c.overwrite_types_given) return;
  unsigned types = 0;
  for (char letter : c.overwrite_types_arg) {
    switch (letter) {
      case 'a': types |= kOverwriteAll; break;
      case 'b': types |= kOverwriteBlock; break;
      case 'c': types |= kOverwriteChar; break;
      case 'd': types |= kOverwriteDirectory; break;
      case 'l': types |= kOverwriteSymlink; break;
      case 'p': types |= kOverwriteFifo; break;
      case 'r': case 'f': types |= kOverwriteRegular; break;
      case 'q': types |= kOverwriteAll; run_state().ask_before_overwrite = true; break;
      default: fail(224, c.overwrite_types_arg);
    }
  }
  c.overwrite_types = types;
}

void settle_quirks() {
  RunOptions& c = run_config.options;
  for (char letter : c.quirk_arg) {
    // The '\0' test is needed because strchr finds the terminator for '\0' and would otherwise let
    // it through.
    if (letter == '\0' || std::strchr("DHLRSTV", letter) == nullptr) fail(238, c.quirk_arg);
    c.quirk[static_cast<unsigned char>(letter)] = true;
  }
}

// Upper case turns a switch on and lower case turns it off, so "aP" turns A off and P on. Unknown
// letters are ignored and later letters win. Making names relative adds the "/" to "./"
// translation that reset_path_switches in the driver removes again.
void settle_path_switches() {
  RunOptions& c = run_config.options;
  for (char letter : c.path_opts_arg) {
    bool on = std::isupper(static_cast<unsigned char>(letter));
    switch (std::toupper(static_cast<unsigned char>(letter))) {
      case 'A': run_state().path_make_relative = on; break;
      case 'E': run_state().path_descend_named = on; break;
      case 'F': run_state().path_ordered_list = on; break;
      case 'P': run_state().path_archive_dirs = on; break;
      default: break;
    }
  }
  if (run_state().path_make_relative) add_run_translation("/", "./");
}

// Step 11: the archive's entry, or the default device.  Without an entry the
// current entry keeps the keyword defaults, which the run then uses.
void settle_device() {
  RunOptions& c = run_config.options;
  if (!run_state().archive.empty()) {
    bool found = find_device_entry(run_state().archive.c_str()) != nullptr;
    if (!found && global_params.VORTABONLY) {
      // The refusal is a warning by its class, but it stops the run, and a
      // stopped run must not look like one that merely had warnings.
      report_message(133, run_state().archive, "vortab");
      finish_failed_run();
    }
    // A name with no entry opens with no I/O timeout, a 3600 open timeout and a single attempt.
    c.io_timeout = found ? device_entry.iotimeout : 0;
    c.open_timeout = found ? device_entry.opentimeout : 3600;
    c.open_retries = found ? device_entry.openretries : 1;
    return;
  }
  // With no archive named, the default entry must exist (81 otherwise); its name becomes the
  // archive and is put first among the devices.
  if (find_device_entry(nullptr) == nullptr) fail(81);
  run_state().archive = device_entry.name;
  c.devices.insert(c.devices.begin(), device_entry.name);
  // The default device may be "-" too.
  keep_listing_off_archive_stream();
  refuse_standard_input_twice();
  c.io_timeout = device_entry.iotimeout;
  c.open_timeout = device_entry.opentimeout;
  c.open_retries = device_entry.openretries;
}

// A directory passes the access check too, but cannot be run.
bool can_execute(const std::string& command) {
  // The program is the text before the first space or tab, so "/sbin/mnt -r" checks "/sbin/mnt".
  // It must exist, be a regular file and be executable.
  std::string program = command.substr(0, command.find_first_of(" \t"));
  struct stat status{};
  return !program.empty() && system_calls.stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         system_calls.access(program.c_str(), X_OK) == 0;
}

void confirm_name() {
  // Skipped for standard input and when name confirmation is turned off, as it is for the
  // invocation name "zeruru". The second argument is true when the archive has no device entry.
  if (run_config.options.skip_name_confirmation || run_state().archive == "-") return;
  if (!check_archive_name(run_state().archive, !device_has_entry(run_state().archive))) fail(197);
}

void settle_compression_arguments() {
  RunOptions& c = run_config.options;
  // Both sizes are parsed with a unit of 1.
  if (!c.compress_bits_arg.empty())
    c.compress_bits = static_cast<unsigned>(parse_size(c.compress_bits_arg, 1));
  if (!c.sparse_threshold_arg.empty()) c.sparse_threshold = parse_size(c.sparse_threshold_arg, 1);
}

void settle_keep_existing() {
  // Keeping existing files only applies to extraction; any other run drops the option with warning
  // 142.
  if (run_config.options.keep_existing && !run_config.options.extract) {
    run_config.options.keep_existing = false;
    report_message(142);
  }
}

void settle_double_buffering() {
  RunOptions& c = run_config.options;
  if (!c.double_buffer) return;
  // A segment of 0 turns double buffering off. The static flag keeps warning 125 to one report
  // even if this runs again. A segment smaller than the buffer shrinks the buffer: a 256 KiB
  // buffer with a 100 KiB segment reports 93 with 256 and 100, then 94 with the new size.
  unsigned long segment = largest_shared_memory_segment();
  if (segment == 0) {
    c.double_buffer = false;
    static bool reported = false;
    if (c.verbosity > 3 && !reported) {
      reported = true;
      report_message(125);
    }
    return;
  }
  if (segment < run_state().buffer_size) {
    report_message(93, static_cast<int>(run_state().buffer_size / 1024), static_cast<int>(segment / 1024));
    // Below the buffer size, so within the largest buffer once rounded.
    run_state().buffer_size = static_cast<unsigned>(round_up_to_whole_blocks(segment));
    report_message(94, kilobytes_shown(run_state().buffer_size));
  }
}

// The path switches are reset before settle_owner and settle_date_selection, because the date
// selection writes path_archive_dirs and settle_path_switches may override it afterwards. Patterns
// are loaded whenever they are asked for or any compression is on.
void validate() {
  check_modes();
  check_translation_table();
  check_max_depth();
  check_standard_input();
  RunOptions& c = run_config.options;
  run_state().path_make_relative = false;
  run_state().path_descend_named = true;
  run_state().path_ordered_list = false;
  run_state().path_archive_dirs = true;
  settle_owner();
  settle_date_selection();
  settle_overwrite_types();
  settle_quirks();
  settle_path_switches();
  settle_device();
  confirm_name();
  settle_buffer_and_media_size(device_entry.bufsize, device_entry.maxbufsize, device_entry.size);
  settle_compression_arguments();
  settle_keep_existing();
  if (c.use_patterns || run_state().compression != 0) load_run_patterns();
  settle_double_buffering();
}

// --- After validation ---------------------------------------------------

void check_mount_commands() {
  // Both commands are checked before stopping, so each bad one is reported.
  bool failed = false;
  if (!global_params.MOUNTCMD.empty() && !can_execute(global_params.MOUNTCMD)) {
    report_message(225, "MOUNTCMD", global_params.MOUNTCMD);
    failed = true;
  }
  if (!global_params.UNMOUNTCMD.empty() && !can_execute(global_params.UNMOUNTCMD)) {
    report_message(225, "UNMOUNTCMD", global_params.UNMOUNTCMD);
    failed = true;
  }
  if (failed) finish_run();
}

// A failed pair reports its index from 0 to 6, and the date check reports 100. That check parses
// the epoch as local time and compares the result with the negated UTC offset at time 0.
void run_self_checks() {
  // The archive format and the device code rely on these sizes.
  const std::size_t pairs[7][2] = {
      {sizeof(char), 1},           {sizeof(short), 2},
      {sizeof(int), 4},            {sizeof(std::uint32_t), 4},
      {sizeof(long), sizeof(void*)}, {sizeof(off_t), 8},
      {sizeof(time_t), 8},
  };
  for (int i = 0; i < 7; ++i) {
    if (pairs[i][0] != pairs[i][1]) fail(134, i);
  }
  time_t epoch = 0;
  if (!parse_date("1-Jan-1970,00:00:00", run_config.options.start_time, &epoch) || epoch != -local_utc_offset(0)) fail(134, 100);
}

// Longest name line accepted, in bytes.
constexpr std::size_t kLongestNameLine = 1023;

// One line of standard input as a name: empty lines are skipped, a line
// longer than a name may be is refused whole (error 135, naming its start).
void take_name_line(const std::string& line) {
  if (line.empty()) return;
  if (line.size() > kLongestNameLine) {
    report_message(135, line.substr(0, kLongestNameLine), static_cast<int>(kLongestNameLine));
    return;
  }
  // The reading modes drop a leading "./" or "/" as they do for operands.
  bool creating = run_config.options.create || run_config.options.estimate;
  // Creation keeps a name as written; reading modes strip it according to MATCHLEVEL.
  add_name_to_selection(creating ? line : strip_match_prefix(line, global_params.MATCHLEVEL));
}

// Reads descriptor 0 in 4096-byte chunks and retries after EINTR. It stops at end of input or on
// any other read error, and takes a last line that has no newline as well.
void read_names_from_standard_input() {
  std::string line;
  char buffer[4096];
  for (;;) {
    ssize_t got = system_calls.read(0, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        // Only whether the line is too long matters beyond its first bytes.
        if (line.size() <= kLongestNameLine) line += buffer[i];
        continue;
      }
      take_name_line(line);
      line.clear();
    }
  }
  take_name_line(line);
}

// Without standard input names, a reading run uses the operands, and none means nothing is added.
// A creation or estimate without operands takes ".". A reading run whose only operand is "/"
// lowers MATCHLEVEL from 2 to 1 before stripping.
void build_file_list() {
  RunOptions& c = run_config.options;
  bool creating = c.create || c.estimate;
  if (c.file_list_from_stdin) {
    read_names_from_standard_input();
    return;
  }
  if (!c.file_args.empty() || !creating) {
    if (!creating && c.file_args.size() == 1 && c.file_args[0] == "/") {
      if (global_params.MATCHLEVEL == 2) global_params.MATCHLEVEL = 1;
    }
    for (const std::string& name : c.file_args)
      add_name_to_selection(creating ? name : strip_match_prefix(name, global_params.MATCHLEVEL));
    return;
  }
  add_name_to_selection(".");
}

// A catalog is made only for a creation or an estimate without confirmation; otherwise the option
// is cleared.
void settle_catalog_pass() {
  RunOptions& c = run_config.options;
  if (!c.make_catalog) return;
  if (run_state().confirm || !(c.create || c.estimate)) {
    c.make_catalog = false;
    return;
  }
  make_archive_catalog();
}

}  // namespace

// The buffer comes from the buffer-size argument, else the entry's bufsize, else it is left as it
// was, and both sources are rounded and checked by usable_buffer_size. A limit below the buffer
// reports 8: a size given on the command line is kept, while a size from the table is lowered to
// the limit. The media size is counted in blocks and rounded down to whole buffers. A 10000-byte
// buffer is 5 blocks, so 23 blocks become 20, and fewer than 5 end the run with 7.
void settle_buffer_and_media_size(unsigned long entry_bufsize, unsigned long entry_maxbufsize,
                                  unsigned long entry_size) {
  RunOptions& c = run_config.options;
  if (c.buffer_size_given) run_state().buffer_size = usable_buffer_size(parse_size(c.buffer_size_arg, 1));
  else if (entry_bufsize != 0) run_state().buffer_size = usable_buffer_size(entry_bufsize);
  unsigned long limit = buffer_limit_of(entry_maxbufsize);
  if (limit != 0 && limit < run_state().buffer_size) {
    report_message(8, kilobytes_shown(run_state().buffer_size), kilobytes_shown(limit));
    if (!c.buffer_size_given) {
      run_state().buffer_size = static_cast<unsigned>(limit);
      report_message(94, kilobytes_shown(run_state().buffer_size));
    }
  }
  if (run_state().buffer_size == 0) {
    run_state().buffer_size = kBlockSize;
    report_message(94, 2);
  }
  run_state().media_size = c.media_size_given ? parse_size(c.media_size_arg, kBlockSize) : entry_size;
  run_state().media_size_known = run_state().media_size != 0;
  if (run_state().media_size == 0) return;
  unsigned long blocks_per_buffer = (run_state().buffer_size + kBlockSize - 1) / kBlockSize;
  unsigned long buffers = run_state().media_size / blocks_per_buffer;
  if (buffers == 0) fail(7);
  run_state().media_size = blocks_per_buffer * buffers;
}

// The listing starts on standard output before anything can write to it. The default device entry
// is read before the options are parsed. Warning 171 appears when not running as effective root,
// except for the invocation name "Tvor". The compression mode is settled and the START line logged
// before validation, so the START line shows even a command line that validation then refuses.
void setup_run(int argc, char** argv) {
  run_config.options.listing_fd = 1;
  load_user_names();
  set_identity(argc, argv);
  init_device_table_path();
  find_device_entry(nullptr, false);
  enable_execution_log(argc, argv);
  if (geteuid() != 0 && run_config.options.invocation_name != "Tvor") report_message(171);
  if (run_config.options.invocation_name == "zeruru") run_config.options.skip_name_confirmation = true;
  parse_options(argc, argv);
  settle_compression_mode();
  log_start_line();
  load_group_names();
  validate();
  check_mount_commands();
  run_self_checks();
  build_file_list();
  settle_catalog_pass();
}

}  // namespace vor
