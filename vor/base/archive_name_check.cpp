/*
 * Decides whether an archive name may be used, asking the operator where it is doubtful.
 * check_archive_name() builds a printable copy of the name and offers to quit when the copy looks
 * like "quit" or "exit". It then asks about names with escaped bytes and calls stat() on the raw
 * name: an existing entry goes to check_existing(), a missing one to check_new(). last_answer
 * carries an earlier "y" through the branches that ask nothing further.
 */
#include "vor/base/archive_name_check.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "vor/base/messages.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/system_calls.h"
#include "vor/base/global_params.h"

namespace vor {
namespace {

// strchr() also finds the string's terminator when asked for '\0', so the second test keeps a NUL
// byte from counting as a quit letter.
bool is_quit_letter(char c) { return std::strchr("QqXx", c) != nullptr && c != '\0'; }

bool is_yes(char answer) { return answer == 'y' || answer == 'Y'; }

// A [y/n] question whose default is "n"; true for "y".
bool ask_yes(const std::string& question) { return is_yes(ask_choice(question, 'n', "YyNn")); }

// Only reached for names that stat() did not find. Examples: "ab" is doubtful, "abc" is not,
// "/home/a" is doubtful and "/var/tmp/a" is not. An empty name is caught by size() < 3 before
// name[0] is read.
bool is_doubtful_new_archive(const std::string& name) {
  return name.compare(0, 5, "/dev/") == 0 || name.size() < 3 ||
         (name[0] == '/' && name.find("tmp") == std::string::npos);
}

bool check_existing(const std::string& name, const std::string& shown, const struct stat& status,
                    bool not_in_table, bool last_answer) {
  // Devices come before the create test, so a device without a table entry is questioned even when
  // reading; /dev/null never is.
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    if (not_in_table && name != "/dev/null") return ask_yes("use device \"" + shown + "\" ? [y/n]");
    return last_answer;
  }
  if (!run_options().create) return last_answer;
  if (S_ISDIR(status.st_mode)) {
    report_message(205, shown);
    return false;
  }
  // When a mount command is configured, an existing file is taken without warning or question.
  if (!global_params.MOUNTCMD.empty()) return last_answer;
  // Message 190 goes out for any existing non-device that is not a directory, but only a regular
  // file gets the overwrite question; a pipe is accepted after the warning.
  report_message(190, shown);
  if (S_ISREG(status.st_mode)) return ask_yes("overwrite file \"" + shown + "\" ? [y/n]");
  return last_answer;
}

bool check_new(const std::string& name, const std::string& shown, bool last_answer) {
  if (!run_options().create || !global_params.DEVNAMECHECK || !is_doubtful_new_archive(name))
    return last_answer;
  report_message(189, shown);
  return ask_yes("create archive file with name \"" + shown + "\" ? [y/n]");
}

}  // namespace

std::string printable_name(const std::string& name) {
  std::string shown;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    // The cast to unsigned char keeps isprint() defined for bytes above 127, which char may hold
    // as negative values.
    if (std::isprint(byte)) {
      shown += c;
    } else {
      char escape[4];
      // escape_byte() fills `escape` and returns how many of its bytes to append.
      shown.append(escape, escape_byte(byte, escape));
    }
  }
  return shown;
}

bool looks_like_quit_or_exit(const std::string& name) {
  // The prefix tests are case-sensitive, and compare() copes with shorter names: "q" against "qu"
  // is unequal, so "q" falls through to the letter loop.
  if (name.compare(0, 2, "ex") == 0 || name.compare(0, 2, "qu") == 0) return true;
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_quit_letter(c)) return false;
  }
  return true;
}

bool check_archive_name(const std::string& name, bool not_in_table) {
  std::string shown = printable_name(name);
  if (looks_like_quit_or_exit(shown)) {
    // The default is 'Q', so an empty reply ends the run.
    char answer = ask_choice("(Q)uit  (C)ontinue", 'Q', "QqCc");
    if (answer == 'q' || answer == 'Q') {
      report_message(201, "[nameconfirm]");
      // finish_run() ends the process; the tests see exit code 2 and message E201.
      finish_run();
    }
  }
  bool last_answer = true;  // a name taken without a question counts as "y"
  // The two differ only when some byte was escaped.
  if (shown != name) {
    last_answer = ask_yes("\"" + shown + "\" is an unusual device name, use it anyway? [y/n]");
    if (!last_answer) return false;
  }
  struct stat status{};
  if (system_calls.stat(name.c_str(), &status) == 0)
    return check_existing(name, shown, status, not_in_table, last_answer);
  return check_new(name, shown, last_answer);
}

}  // namespace vor
