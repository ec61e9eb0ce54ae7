// For the driver's unit tests: a fresh run configuration, statistics and
// reporting state in a fresh directory, with the diagnostic and listing
// streams captured into its files (OutputCapture), the prompt device written
// to its file "queries" and replies read from its file "replies" (as
// -I q,FILE and -I r,FILE arrange it).
#pragma once

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vor/base/base_state.h"
#include "vor/base/messages.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/base/global_params.h"

namespace vor::testing_support {

class ReportCapture {
 public:
  ReportCapture() {
    char dir_template[] = "/tmp/vordrv.XXXXXX";
    dir_ = mkdtemp(dir_template);
    system_calls = real_system_calls();
    reset_base_state();
    run_config.options.invocation_name = "vor";
    run_config.options.user_name = "tester";
    run_state().no_interaction = true;
    output_ = std::make_unique<OutputCapture>(dir_);
  }
  ~ReportCapture() {
    reset_reporting_state();
    system_calls = real_system_calls();
    output_.reset();
    std::string command = "rm -rf " + dir_;
    (void)std::system(command.c_str());
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Prompts into the file "queries", replies from the file "replies".
  void answer_from(const std::string& replies) {
    std::ofstream(file("queries")).close();
    std::ofstream(file("replies"), std::ios::binary) << replies;
    run_config.options.queries_path = file("queries");
    run_config.options.replies_path = file("replies");
    run_config.options.queries_redirected = run_config.options.replies_redirected = true;
    run_state().no_interaction = false;
    close_interaction_devices();
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  std::vector<std::string> diagnostics() const { return output_->diagnostics(); }
  std::vector<std::string> listing() const { return output_->listing(); }
  std::string prompts() const { return read_all(file("queries")); }

 private:
  std::string dir_;
  std::unique_ptr<OutputCapture> output_;
};

}  // namespace vor::testing_support
