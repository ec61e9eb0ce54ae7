// The main sequence of vor and the one way out of it.
//
// run_vor() probes the terminal, installs the signal handlers, runs set-up and
// then the selected modes in their fixed order; finish_run() prints the
// summary, writes the FINISH line, stops child processes and exits with 0
// (clean), 1 (warnings or differences) or 2 (errors, a fatal stop, a signal).
// Every part that must stop the run calls finish_run(); nothing else exits.
#pragma once

#include <csignal>

namespace vor {

// Set by the interrupt handler; creation and extraction stop at a safe point.
extern volatile std::sig_atomic_t interrupted;
// Set once finish_run() has begun (finish_started at its first step,
// finishing after the FINISH line).
extern volatile std::sig_atomic_t finish_started;
extern volatile std::sig_atomic_t finishing;

// The whole run: start-up, set-up, modes, finish.  Does not return.
[[noreturn]] void run_vor(int argc, char** argv);

// Ends the run.  May be called from anywhere, signal handlers included.
[[noreturn]] void finish_run();

// Ends a run that stops before its work is done.  The stop counts as an
// error, so the exit code is 2 also when the message that said why was only
// a warning (a failed archive write, an empty archive stream).
[[noreturn]] void finish_failed_run();

// 2 with errors, 1 with warnings or differences, else 0.
int compute_exit_code();

void interrupt_handler(int signal_number);
void fatal_signal_handler(int signal_number);

// Name of a signal as the messages show it ("SIGINT"), or "" when unnamed.
const char* signal_name(int signal_number);

}  // namespace vor
