// The main sequence of vor and the finish of a whole run.
//
// run_vor() probes the terminal, installs the signal handlers, runs set-up and
// then the selected modes in their fixed order.  It installs the run's finish
// (run_exit.h) before anything else: the summary, the FINISH line, the child
// processes stopped, and the exit with 0 (clean), 1 (warnings or differences)
// or 2 (errors, a fatal stop, a signal).
#pragma once

#include "vor/base/run_exit.h"

namespace vor {

// The whole run: start-up, set-up, modes, finish.  Does not return.
[[noreturn]] void run_vor(int argc, char** argv);

void interrupt_handler(int signal_number);
void fatal_signal_handler(int signal_number);

// Name of a signal as the messages show it ("SIGINT"), or "" when unnamed.
const char* signal_name(int signal_number);

}  // namespace vor
