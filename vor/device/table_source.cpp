/*
 * Finds and reads the device table line by line. init_device_table_path reads VORTAB; open then
 * tries, in turn, that path as a regular file, VORTAB's value itself as table text, the system
 * file, and finally the built-in table. A TableSource reads either from a descriptor through a
 * byte buffer or from text in memory. next_line joins lines that end in a backslash.
 */
#include "vor/device/table_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vor/base/messages.h"
#include "vor/base/system_calls.h"

namespace vor {

// Entries continue over several lines with a trailing backslash, which next_line joins when
// joining is on.
const char* const kInternalDeviceTable =
    "/dev/rmt0 \\\n"
    "   size=0 seek=0 \\\n"
    "   prerr=0 pwerr=0 zrerr=EIO zwerr=0 frerr=0 fwerr=0 wperr=0 \\\n"
    "   reopen rawtape tape advance \n"
    "/dev/nrmt0 \\\n"
    "   size=0 seek=0 \\\n"
    "   prerr=0 pwerr=0 zrerr=EIO zwerr=0 frerr=0 fwerr=0 wperr=0 \\\n"
    "   noreopen tape rawtape norewind advance \n";

namespace {

constexpr const char* kSystemTablePath = "/etc/vortab";

std::string table_path = kSystemTablePath;
bool vortab_set = false;
std::string vortab_value;
std::string last_source_name;

// A VORTAB value that is not a regular file is table text when it reads like
// an entry (white space between words, a "|" name list or a keyword=value);
// a single word is the path of a missing table file.
bool reads_like_table_text(const std::string& value) {
  // "tapehost" is a single word, so it is a path; "/dev/rmt0 size=0" is read as table text.
  return value.find_first_of(" \t\n|=") != std::string::npos;
}

bool is_regular_file(const std::string& path) {
  struct stat status{};
  return system_calls.stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

void init_device_table_path() {
  const char* value = std::getenv("VORTAB");
  // A VORTAB that is set but empty leaves the path empty, so open goes straight to the system
  // table.
  vortab_set = value != nullptr;
  vortab_value = vortab_set ? value : "";
  table_path = vortab_set ? vortab_value : kSystemTablePath;
}

const std::string& device_table_path() { return table_path; }
const std::string& device_table_source_name() { return last_source_name; }

TableSource::~TableSource() { close(); }

// This resets both kinds of source, so the same object can be opened again.
void TableSource::close() {
  if (fd_ >= 0) system_calls.close(fd_);
  fd_ = -1;
  text_open_ = false;
  text_.clear();
  text_pos_ = buffered_ = buffer_pos_ = 0;
}

void TableSource::open_text(std::string text, std::string name) {
  close();
  text_ = std::move(text);
  text_open_ = true;
  name_ = std::move(name);
  line_number_ = 0;
  last_source_name = name_;
}

bool TableSource::open_file(const std::string& path) {
  close();
  int fd = system_calls.open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  fd_ = fd;
  name_ = path;
  line_number_ = 0;
  return true;
}

bool TableSource::try_file(const std::string& path, bool report) {
  if (system_calls.access(path.c_str(), R_OK) != 0) {
    if (report) report_message(58, path);
    return false;
  }
  if (!open_file(path)) {
    if (report) report_message(16, path);
    return false;
  }
  last_source_name = name_;
  return true;
}

void TableSource::open(bool report) {
  close();
  bool system_table_tried = false;
  if (!table_path.empty()) {
    // A path that is not a regular file is used as text only when it came from VORTAB and reads
    // like an entry; otherwise the system file is tried next.
    if (!is_regular_file(table_path)) {
      if (vortab_set && reads_like_table_text(vortab_value)) {
        open_text(vortab_value, "VORTAB environment string");
        return;
      }
    } else {
      if (try_file(table_path, report)) return;
      // A failed system path is not tried a second time below.
      system_table_tried = table_path == kSystemTablePath;
    }
  }
  if (!system_table_tried && try_file(kSystemTablePath, report)) return;
  open_text(kInternalDeviceTable, "internal device table");
  if (report) report_message(65);
}

bool TableSource::next_char(char* c) {
  if (text_open_) {
    if (text_pos_ >= text_.size()) return false;
    *c = text_[text_pos_++];
    return true;
  }
  // The buffer is refilled when empty, retrying reads cut short by a signal. A read error and the
  // end of the file both end the input.
  if (buffer_pos_ == buffered_) {
    ssize_t got;
    do {
      got = system_calls.read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    buffered_ = static_cast<std::size_t>(got);
    buffer_pos_ = 0;
  }
  *c = buffer_[buffer_pos_++];
  return true;
}

bool TableSource::next_line(std::string* line) {
  line->clear();
  if (fd_ < 0 && !text_open_) {
    // Reading from a source that was never opened reports internal message 34.
    report_message(34, "NextEntry");
    return false;
  }
  bool any = false;
  for (;;) {
    bool got_char = false;
    bool newline = false;
    char last = '\0';
    bool last_kept = false;
    char c;
    while (next_char(&c)) {
      got_char = true;
      if (c == '\n') {
        newline = true;
        break;
      }
      last = c;
      // At most kMaxEntryLength - 1 characters are kept. The rest of the line is still read up to
      // its newline, and `last` still sees its final character.
      last_kept = line->size() < kMaxEntryLength - 1;
      if (last_kept) line->push_back(c);
    }
    // `any` lets a continued entry that reaches the end of the input still come back as a line.
    if (!got_char) return any;
    any = true;
    ++line_number_;
    // A line without a newline at the end of the input is returned as it is.
    if (!newline || last != '\\' || !join_continued_lines_) return true;
    // The backslash becomes a newline, so the joined entry keeps its line breaks. line_number_ has
    // already counted each physical line.
    if (last_kept) line->back() = '\n';  // the line goes on
  }
}

}  // namespace vor
