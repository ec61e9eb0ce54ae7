/*
 * Keeps one saved copy of the reply device's terminal modes in file-level state. restore_tty_modes
 * puts back only what the last save_tty_modes captured.
 */
#include "vor/base/terminal_modes.h"

#include <termios.h>

#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

struct SavedModes {
  bool valid = false;
  int fd = -1;
  struct termios modes{};
};

SavedModes saved;

}  // namespace

void save_tty_modes() {
  // Cleared first, so a skipped or failed save leaves nothing stale to restore.
  saved.valid = false;
  if (run_state().no_interaction) return;  // no terminal is ever used
  saved.fd = reply_descriptor();
  saved.valid = system_calls.tcgetattr(saved.fd, &saved.modes) == 0;
}

void restore_tty_modes() {
  if (saved.valid) system_calls.tcsetattr(saved.fd, TCSADRAIN, &saved.modes);
}

void flush_tty_input() { system_calls.tcflush(reply_descriptor(), TCIFLUSH); }

}  // namespace vor
