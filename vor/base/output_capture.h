// For unit tests: sends the diagnostic stream (descriptor 2) and the listing
// stream of vor into files of a test directory, so that a test can read the
// lines a piece of vor reported, and puts them back afterwards.
#pragma once

#include <string>
#include <vector>

namespace vor {

// Whole contents of a file ("" when it cannot be read).
std::string read_all(const std::string& path);
// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

class OutputCapture {
 public:
  // Diagnostics go to dir/stderr, listings to dir/stdout.
  explicit OutputCapture(const std::string& dir);
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::vector<std::string> diagnostics() const { return lines_of(read_all(dir_ + "/stderr")); }
  // The listing lines so far (what the listing buffer holds is sent first).
  std::vector<std::string> listing() const;

 private:
  std::string dir_;
  int saved_stderr_ = -1;
};

}  // namespace vor
