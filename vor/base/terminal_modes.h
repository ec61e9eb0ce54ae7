// The terminal modes of the reply device.
//
// A command or shell started by vor may leave the operator's terminal in raw
// or no-echo mode; its modes are saved before and restored after.  Typed-ahead
// input is flushed before each reply is read, so that a stray keystroke does
// not answer a question that was not yet asked.
#pragma once

namespace vor {

// Remembers the modes of the reply device (when it is a terminal).
void save_tty_modes();
// Puts the remembered modes back, after pending output is written.
void restore_tty_modes();
// Discards input waiting on the reply device.
void flush_tty_input();

}  // namespace vor
