#include "vor/archive/remove_log.h"

#include <fcntl.h>

#include "vor/base/global_params.h"
#include "vor/base/local_time.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

int leftover_files = 0;
bool header_written = false;
bool log_unusable = false;

// Appends `text` to the log; false when it cannot be opened or written.
bool append_to_log(const std::string& text) {
  int fd = system_calls.open(global_params.VORREMOVELOG.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  bool written = write_all(fd, text.data(), text.size());
  system_calls.close(fd);
  return written;
}

std::string log_header() {
  DateText date;
  format_date_text(run_state().archive_time, &date);
  return std::string("\n# ") + date.text + "\n# remove the following temporary files\n";
}

}  // namespace

void remove_or_log(const std::string& path) {
  if (system_calls.unlink(path.c_str()) == 0) return;
  log_leftover_file(path);
}

void log_leftover_file(const std::string& path) {
  if (!log_unusable) {
    std::string text = header_written ? std::string() : log_header();
    // One line per file whatever its name holds: a line end in a name from
    // an archive must not add a command of its own.
    text += "rm  " + with_controls_escaped(path) + "\n";
    if (append_to_log(text)) {
      header_written = true;
      ++leftover_files;
      return;
    }
    report_message(162, "removelog", global_params.VORREMOVELOG);
    log_unusable = true;
  }
  report_message(90, path);
}

int leftover_file_count() { return leftover_files; }

void reset_remove_log() {
  leftover_files = 0;
  header_written = false;
  log_unusable = false;
}

}  // namespace vor
