// Questions to the operator and their answers.
//
// Prompts go to the prompt device through the numbered messages; replies are
// read here, a line at a time, from the reply device (the terminal, or the
// files of -I).  With -B nothing is ever read: the first question that needs
// an answer ends the run (message 70).  A choice prompt asks again, with the
// bell, until it gets a letter it knows; the eleventh wrong answer ends the
// run (message 196).
#pragma once

#include <cstddef>
#include <string>

namespace vor {

// One reply line without its newline: at most `max_chars` characters are
// kept, the rest of a longer line is dropped.  Input typed ahead is discarded
// first.  End of input gives what was read so far.
std::string read_reply(std::size_t max_chars);

// Asks "prompt_text [default: d] >> " until the reply is empty or one of
// `allowed_letters`; SIGINT and SIGQUIT are ignored meanwhile.  Returns the
// letter typed, or `default_letter` for an empty reply.
char ask_choice(const std::string& prompt_text, char default_letter, const char* allowed_letters);

// The [y/n/g] confirmation of one file action with -w (or -u q): true to go
// ahead.  "g" goes ahead and stops all further confirmations; anything but
// "y" or "g", an empty reply included, skips the file.
bool confirm_action(const std::string& action_word, const std::string& context);

// Runs the operator's shell ($SHELL, else /bin/sh) and waits for it.
void shell_escape();

}  // namespace vor
