// Commands run by vor: mount and unmount commands, reset and format commands,
// the operator's shell.
//
// A command runs as the real user who invoked vor, with vor's interrupt keys
// ignored meanwhile and the terminal modes restored afterwards.  A command
// that overruns its time limit is stopped with SIGTERM, SIGHUP, SIGINT and
// SIGKILL in turn.  How it ended is reported by message: killed by a signal
// (28), stopped (27), core dumped (29), timed out (139).  This module owns the
// state of the command in progress.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vor {

// Runs `directory`/`name` (or `name` alone when `directory` is empty) with
// `argv` and waits for it, at most `seconds` (0: no limit).  True when the
// program was started and waited for, whatever its status; false when it
// could not be started or ran out of time.
bool run_command(const std::string& directory, const std::string& name,
                 const std::vector<std::string>& argv, unsigned seconds);

// Runs "/bin/sh -c text".  The command's exit code, or -1 when it could not
// be run, ran out of time or did not end normally.
int run_shell_command(const std::string& text, unsigned seconds);

// Stops process `pid` (nothing for 1 or less): SIGTERM, SIGHUP, SIGINT and
// SIGKILL two seconds apart until it is gone.  True when it is gone.
bool terminate_child(pid_t pid);

// Exit code of the last command that ended normally, -1 when the last one
// did not.
int last_command_exit_code();

// True while a command runs.
bool command_running();

}  // namespace vor
