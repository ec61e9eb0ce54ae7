#include "vor/driver/run_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "vor/base/local_time.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/driver/run_setup.h"
#include "vor/base/run_stats.h"
#include "vor/driver/run_steps.h"
#include "vor/base/system_calls.h"
#include "vor/driver/usage_report.h"
#include "vor/base/global_params.h"
#include "vor/archive/archive_creation.h"
#include "vor/archive/header_information.h"
#include "vor/archive/remove_log.h"
#include "vor/device/device_report.h"
#include "vor/device/double_buffer.h"
#include "vor/device/raw_partitions.h"
#include "vor/select/path_translation.h"

namespace vor {

namespace {

const char* signal_names[32] = {};

void fill_signal_names() {
  signal_names[1] = "SIGHUP";
  signal_names[2] = "SIGINT";
  signal_names[3] = "SIGQUIT";
  signal_names[4] = "SIGILL";
  signal_names[5] = "SIGTRAP";
  signal_names[6] = "SIGABRT";
  signal_names[7] = "SIGBUS";
  signal_names[8] = "SIGFPE";
  signal_names[9] = "SIGKILL";
  signal_names[10] = "SIGUSR1";
  signal_names[11] = "SIGSEGV";
  signal_names[12] = "SIGUSR2";
  signal_names[13] = "SIGPIPE";
  signal_names[14] = "SIGARLM";
  signal_names[15] = "SIGTERM";
  signal_names[17] = "SIGCLD";
  signal_names[30] = "SIGPWR";
}

// Marks the stretch of a handler, so that local time is taken without locks.
struct HandlerScope {
  HandlerScope() { signal_handler_depth = signal_handler_depth + 1; }
  ~HandlerScope() { signal_handler_depth = signal_handler_depth - 1; }
};

bool is_ignored(int signal_number) {
  struct sigaction current{};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // stays installed; slow calls see EINTR
  sigaction(signal_number, &action, nullptr);
}

void probe_terminal() {
  run_config.options.no_tty = false;
  int fd = system_calls.open("/dev/tty", O_WRONLY | O_NOCTTY, 0);
  if (fd < 0) run_config.options.no_tty = true;
  else system_calls.close(fd);
}

void install_signal_handlers() {
  if (is_ignored(SIGINT)) run_config.options.no_tty = true;
  else install(SIGINT, interrupt_handler);
  if (!is_ignored(SIGQUIT)) install(SIGQUIT, interrupt_handler);
  if (is_ignored(SIGHUP) || run_options().no_tty) signal(SIGHUP, SIG_IGN);
  else install(SIGHUP, fatal_signal_handler);
  for (int s : {SIGTERM, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGALRM, SIGUSR1,
                SIGUSR2, SIGPWR}) {
    install(s, fatal_signal_handler);
  }
}

[[noreturn]] void finish_whole_run();

// A reader that goes away (an archive or a listing piped into "head") makes
// the next write fail with EPIPE, which the writer reports like any write
// error, instead of killing the run without a word or a FINISH line.
void ignore_broken_pipes() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  system_calls.sigaction(SIGPIPE, &ignore, nullptr);
}

void start_up() {
  install_run_finisher(finish_whole_run);
  fill_signal_names();
  probe_terminal();
  install_signal_handlers();
  ignore_broken_pipes();
}

// A mode runs with current_mode set to its letter.
void run_mode(char letter, void (*mode)()) {
  run_state().current_mode = letter;
  mode();
}

void reset_path_switches() {
  if (run_state().path_make_relative) remove_run_translation("/", "./");
  run_state().path_make_relative = false;
  run_state().path_descend_named = true;
  run_state().path_ordered_list = false;
  run_state().path_archive_dirs = true;
}

void run_help_level() {
  switch (run_options().help_level) {
    case 0:
      return;
    case 1:
      run_mode('h', print_config_report);
      return;
    case 2:
      run_mode('h', run_options().translate_given ? show_translation_table : dump_table_parameters);
      break;
    case 3:
      run_mode('h', dump_error_codes);
      break;
    default:
      run_mode('h', dump_catalogue);
      break;
  }
  finish_run();
}

void run_selected_modes() {
  const RunOptions& c = run_options();
  if (c.estimate) run_mode('e', estimate_archive);
  if (c.create) {
    run_mode('c', create_archive);
    if (c.file_list_from_stdin && (c.diff_level > 0 || c.inspect)) reset_path_switches();
  }
  if (c.inspect) run_mode('i', run_inspect);
  if (c.toc) run_mode('t', run_table_of_contents);
  if (c.extract) run_mode('x', run_extract);
  if (c.diff_level > 0) run_mode('d', run_difference);
  // "writecnt" shows the header information even without -g; with -g it
  // still reads the archive once.
  if (c.invocation_name == "writecnt" || c.info_level > 0) run_mode('g', show_header_information);
  run_help_level();
}

}  // namespace

const char* signal_name(int signal_number) {
  if (signal_number <= 0 || signal_number >= 32 || signal_names[signal_number] == nullptr) return "";
  return signal_names[signal_number];
}

namespace {

// The last steps of the finish: the FINISH line, the double-buffer child, the
// exit.  Safe to reach twice (a signal during the finish): the FINISH line is
// written once, and the second caller leaves with the first one's code.
[[noreturn]] void complete_finish(int exit_code, bool double_buffering) {
  static volatile std::sig_atomic_t finish_logged = 0;
  if (!finish_logged) {
    finish_logged = 1;
    exit_code = log_finish_line(exit_code);
  }
  finishing = 1;
  if (double_buffering) stop_double_buffering();
  flush_listing();
  close_interaction_devices();
  if (run_options().invocation_name == "writecnt") _exit(header_write_count());
  _exit(exit_code);
}

// The finish of a whole run, installed as the run's finisher.
void finish_whole_run() {
  // A signal that arrives while the run is finishing must not start the
  // finish again: it skips straight to the last steps.
  if (finish_started)
    complete_finish(std::max(compute_exit_code(), double_buffer_child_exit_code()), double_buffering_active());
  finish_started = 1;
  if (signal_handler_depth > 0) discard_partial_line();
  bool double_buffering = double_buffering_active();
  if (double_buffering) collect_double_buffer_statistics();
  if ((run_options().verbosity > 3 || run_options().summary > 0) && run_options().invocation_name != "sanevor")
    print_summary();
  flush_listing();  // a listing that cannot be written counts in the exit code
  // A double-buffer child that ended the run gave it its exit code.
  int exit_code = std::max(compute_exit_code(), double_buffer_child_exit_code());
  if (int left = leftover_file_count(); left > 0)
    report_message(244, left, global_params.VORREMOVELOG);
  release_raw_partition_table();
  if (!run_options().catalog_temp_path.empty()) system_calls.unlink(run_options().catalog_temp_path.c_str());
  complete_finish(exit_code, double_buffering);
}

}  // namespace

void interrupt_handler(int signal_number) {
  HandlerScope scope;
  for (int s : {SIGINT, SIGQUIT}) {
    if (!is_ignored(s)) install(s, interrupt_handler);
  }
  // The device process asks at the terminal or runs a command: the key was
  // meant for that, as it would be without double buffering.
  if (device_process_keeps_interrupts()) return;
  if (signal_number == SIGINT) {
    report_message(159);
    interrupted = 1;
    if (run_state().current_mode == 'c' || run_state().current_mode == 'x') return;
    finish_run();
  }
  if (signal_number == SIGQUIT) {
    report_message(158);
    finish_run();
  }
  report_message(161, signal_name(signal_number));
}

void fatal_signal_handler(int signal_number) {
  HandlerScope scope;
  switch (signal_number) {
    case SIGHUP: report_message(160); break;
    case SIGINT: report_message(159); break;
    case SIGQUIT: report_message(158); break;
    case SIGSEGV: report_message(155); break;
    case SIGTERM: report_message(157); break;
    default: report_message(161, signal_name(signal_number)); break;
  }
  report_message(115);
  finish_run();
}

void run_vor(int argc, char** argv) {
  start_up();
  setup_run(argc, argv);
  if (run_options().invocation_name == "sanevor") finish_run();
  run_selected_modes();
  finish_run();
}

}  // namespace vor
