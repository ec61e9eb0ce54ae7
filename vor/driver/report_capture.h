// For the driver's unit tests: a fresh run configuration, statistics and
// reporting state, with the diagnostic stream, the listing stream and the
// prompt device written to files of a fresh directory, and replies read from
// a file (as -I q,FILE and -I r,FILE arrange it).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "messages.h"
#include "run_config.h"
#include "run_stats.h"
#include "system_calls.h"
#include "../device/global_params.h"

namespace vor::testing_support {

inline std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ReportCapture {
 public:
  ReportCapture() {
    char dir_template[] = "/tmp/vordrv.XXXXXX";
    dir_ = mkdtemp(dir_template);
    system_calls = real_system_calls();
    run_config = RunConfig{};
    run_config.invocation_name = "vor";
    run_config.user_name = "tester";
    run_config.no_interaction = true;
    run_stats = RunStats{};
    global_params = GlobalParams{};
    reset_reporting_state();
    saved_stderr_ = dup(2);
    int err = open(file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    run_config.listing_fd = open(file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  ~ReportCapture() {
    reset_reporting_state();
    system_calls = real_system_calls();
    dup2(saved_stderr_, 2);
    close(saved_stderr_);
    close(run_config.listing_fd);
    std::string command = "rm -rf " + dir_;
    (void)std::system(command.c_str());
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Prompts into the file "queries", replies from the file "replies".
  void answer_from(const std::string& replies) {
    std::ofstream(file("queries")).close();
    std::ofstream(file("replies"), std::ios::binary) << replies;
    run_config.queries_path = file("queries");
    run_config.replies_path = file("replies");
    run_config.queries_redirected = run_config.replies_redirected = true;
    run_config.no_interaction = false;
    close_interaction_devices();
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  std::vector<std::string> diagnostics() const { return lines_of(read_whole_file(file("stderr"))); }
  std::vector<std::string> listing() const { return lines_of(read_whole_file(file("stdout"))); }
  std::string prompts() const { return read_whole_file(file("queries")); }

 private:
  std::string dir_;
  int saved_stderr_ = -1;
};

}  // namespace vor::testing_support
