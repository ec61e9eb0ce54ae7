#include "vor/base/run_exit.h"

#include <unistd.h>

#include "vor/base/messages.h"
#include "vor/base/run_stats.h"

namespace vor {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t finishing = 0;
volatile std::sig_atomic_t finish_started = 0;

namespace {

RunFinisher run_finisher = nullptr;

// The finish when no run driver took over: the FINISH line, the listing, the
// exit code.
[[noreturn]] void finish_without_driver() {
  int exit_code = compute_exit_code();
  if (!finish_started) {
    finish_started = 1;
    exit_code = log_finish_line(exit_code);
  }
  finishing = 1;
  flush_listing();
  close_interaction_devices();
  _exit(exit_code);
}

}  // namespace

void install_run_finisher(RunFinisher finisher) { run_finisher = finisher; }

int log_finish_line(int exit_code) {
  int warnings_before = run_stats.warning_count;
  report_message(165, run_stats.warning_count, run_stats.error_count, exit_code);
  // The one warning the FINISH line can bring: its log write failed.
  if (run_stats.warning_count > warnings_before && exit_code < 1) exit_code = 1;
  return exit_code;
}

void finish_run() {
  if (run_finisher != nullptr) run_finisher();
  finish_without_driver();
}

void finish_failed_run() {
  ++run_stats.error_count;
  finish_run();
}

int compute_exit_code() {
  if (run_stats.error_count > 0) return 2;
  if (run_stats.warning_count > 0 || run_stats.difference_count > 0) return 1;
  return 0;
}

}  // namespace vor
