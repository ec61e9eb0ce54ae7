// Where the device table is read from, and its logical lines.
//
// The source is chosen afresh for every lookup: the file named by VORTAB (or
// "/etc/vortab" when VORTAB is unset); VORTAB's own value taken as the table
// text ("VORTAB environment string"); "/etc/vortab"; or, when nothing can be
// read, the internal table of two entries with a warning.  TableSource owns
// the open descriptor and closes it when the lookup is over.
//
// A logical line is one physical line, or several joined where a line ends in
// a backslash (the backslash becomes a newline).  A logical line holds at most
// kMaxEntryLength - 1 bytes: what a physical line carries beyond that is
// dropped, its line ending still counts.  The line counter counts physical
// lines.
#pragma once

#include <cstddef>
#include <string>

namespace vor {

inline constexpr std::size_t kMaxEntryLength = 1024;

// The table text used when no file and no VORTAB text can be read.
extern const char* const kInternalDeviceTable;

// Takes the table path from VORTAB ("/etc/vortab" when unset); called at
// start-up.
void init_device_table_path();
// The path chosen at start-up.
const std::string& device_table_path();
// Name of the source of the last lookup ("internal device table", "VORTAB
// environment string" or a path).
const std::string& device_table_source_name();

class TableSource {
 public:
  TableSource() = default;
  ~TableSource();
  TableSource(const TableSource&) = delete;
  TableSource& operator=(const TableSource&) = delete;

  // Chooses and opens the source.  With `report`, unreadable and unopenable
  // files and the fallback to the internal table are reported.
  void open(bool report);
  // Reads a text directly (tests, the internal table).
  void open_text(std::string text, std::string name);
  // Opens one file with no fallback and no report; false when it cannot.
  bool open_file(const std::string& path);
  // Whether a line ending in a backslash goes on (the default) or stands alone.
  void set_join_continued_lines(bool join) { join_continued_lines_ = join; }
  void close();

  // The next logical line; false at the end of the source.
  bool next_line(std::string* line);

  int line_number() const { return line_number_; }
  const std::string& name() const { return name_; }

 private:
  bool try_file(const std::string& path, bool report);
  bool next_char(char* c);

  int fd_ = -1;
  bool text_open_ = false;
  std::string text_;
  std::size_t text_pos_ = 0;
  char buffer_[4096];
  std::size_t buffered_ = 0;
  std::size_t buffer_pos_ = 0;
  std::string name_;
  int line_number_ = 0;
  bool join_continued_lines_ = true;
};

}  // namespace vor
