// The one way out of a run, for every layer.
//
// Every part that must stop the run calls finish_run(); nothing else exits.
// The finish itself (summary, temporary files left, the FINISH line, the exit
// code 0, 1 or 2) belongs to the run driver, which installs it with
// install_run_finisher() when the run starts, so no layer below the driver
// has to know it.  Without an installed finisher (a unit test of a lower
// layer) the run ends with the FINISH line and the exit code alone.
#pragma once

#include <csignal>

namespace vor {

// Set by the interrupt handler; creation and extraction stop at a safe point.
extern volatile std::sig_atomic_t interrupted;
// Set once finish_run() has begun (finish_started at its first step,
// finishing after the FINISH line).
extern volatile std::sig_atomic_t finish_started;
extern volatile std::sig_atomic_t finishing;

// Ends the run; never returns.
using RunFinisher = void (*)();
void install_run_finisher(RunFinisher finisher);

// Ends the run.  May be called from anywhere, signal handlers included.
[[noreturn]] void finish_run();

// Ends a run that stops before its work is done.  The stop counts as an
// error, so the exit code is 2 also when the message that said why was only
// a warning (a failed archive write, an empty archive stream).
[[noreturn]] void finish_failed_run();

// 2 with errors, 1 with warnings or differences, else 0.
int compute_exit_code();

// Issues the FINISH line (message 165) with `exit_code`; returns the exit
// code to leave with, which is at least 1 when the line could not be written
// to the execution log (warning 162, still told after the FINISH line).
int log_finish_line(int exit_code);

}  // namespace vor
