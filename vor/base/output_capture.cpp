/*
 * For the life of an OutputCapture, sends descriptor 2 and the listing descriptor in run_config to
 * files in a test directory, and reads those files back as lines. The constructor saves the old
 * descriptor 2 with dup. The destructor flushes the listing buffer before closing, so no buffered
 * line is lost, and then restores both streams.
 */
#include "vor/base/output_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "vor/base/messages.h"
#include "vor/base/run_config.h"

namespace vor {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

OutputCapture::OutputCapture(const std::string& dir) : dir_(dir) {
  // The old descriptor is saved first so that the destructor can put descriptor 2 back after it is
  // replaced.
  saved_stderr_ = dup(2);
  int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(err, 2);
  // After dup2, descriptor 2 refers to the file, so the descriptor returned by open is no longer
  // needed.
  close(err);
  run_config.options.listing_fd = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

OutputCapture::~OutputCapture() {
  flush_listing();
  dup2(saved_stderr_, 2);
  close(saved_stderr_);
  close(run_config.options.listing_fd);
  // The listing descriptor is set to 1, whatever value it held before the capture.
  run_config.options.listing_fd = 1;
}

std::vector<std::string> OutputCapture::listing() const {
  // The flush comes first so that lines still in the listing buffer reach the file before it is
  // read.
  flush_listing();
  return lines_of(read_all(dir_ + "/stdout"));
}

}  // namespace vor
