/*
 * Reads the operator's answers and builds questions on top of them. read_reply takes one line from
 * the reply descriptor, and ask_choice and confirm_action print a numbered prompt and look only at
 * the first character of the reply. Every read first checks run_state().no_interaction and ends
 * the run if it is set. confirm_action may clear both confirmation flags in run_state, and
 * shell_escape hands the operator's shell to run_command.
 */
#include "vor/base/operator_replies.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vor/base/child_process.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"
#include "vor/base/terminal_modes.h"

namespace vor {
namespace {

// Ten wrong answers are tolerated and the eleventh ends the run.
constexpr int kChoiceAttempts = 11;
constexpr std::size_t kConfirmReplyChars = 1023;
constexpr char kBell = '\a';

void ring_bell() {
  put_prompt("%c", kBell);
  flush_prompt();
}

}  // namespace

std::string read_reply(std::size_t max_chars) {
  if (run_state().no_interaction) {
    report_message(70);
    finish_run();
  }
  // Anything typed before the prompt appeared is thrown away so that it cannot be taken as the
  // answer.
  flush_tty_input();
  int fd = reply_descriptor();
  std::string reply;
  char c = 0;
  while (reply.size() < max_chars && read_one_byte(fd, &c) && c != '\n') reply += c;
  // A line that filled the limit is read on to its newline so that its tail is not taken as the
  // next reply: with limit 3, "abcdef\n" gives "abc" and drops "def". With max_chars 0 nothing at
  // all is read.
  if (reply.size() == max_chars && max_chars > 0) {
    while (read_one_byte(fd, &c) && c != '\n') {
    }
  }
  return reply;
}

char ask_choice(const std::string& prompt_text, char default_letter, const char* allowed_letters) {
  // This scope object keeps SIGINT and SIGQUIT ignored until the function returns.
  InterruptsIgnored interrupts_ignored;
  for (int attempt = 0; attempt < kChoiceAttempts; ++attempt) {
    if (default_letter != '\0') {
      report_message(120, prompt_text, default_letter);
    } else {
      put_prompt("%s ", prompt_text);
      flush_prompt();
    }
    // Only one character is kept; read_reply drops the rest of the line.
    std::string reply = read_reply(1);
    // End of input also gives an empty reply, so it too returns the default, which is '\0' when no
    // default was given.
    if (reply.empty()) return default_letter;
    if (std::strchr(allowed_letters, reply[0]) != nullptr) return reply[0];
    ring_bell();
  }
  report_message(196);
  finish_run();
}

bool confirm_action(const std::string& action_word, const std::string& context) {
  // With neither flag set, every action goes ahead without a prompt.
  if (!run_state().confirm && !run_state().ask_before_overwrite) return true;
  report_message(119, action_word, context);
  std::string reply = read_reply(kConfirmReplyChars);
  // The reply is lowercased so that Y and G count; an empty reply becomes '\0', which matches
  // neither.
  char answer = reply.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(reply[0])));
  if (answer == 'g') {
    run_state().confirm = false;
    run_state().ask_before_overwrite = false;
    return true;
  }
  return answer == 'y';
}

void shell_escape() {
  const char* shell = std::getenv("SHELL");
  // An unset or empty SHELL falls back to sh in /bin.
  if (shell != nullptr && shell[0] != '\0') run_command("", shell, {shell}, 0);
  else run_command("/bin", "sh", {"sh"}, 0);
}

}  // namespace vor
