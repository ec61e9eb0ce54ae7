// A fixture for the device-table tests: messages go to files the test reads,
// the execution log is off, VORTAB and the parameters the tests set are
// cleared, and "/etc/vortab" is replaced by a file of the test's choice (or
// made missing) through the system-call table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vor/base/output_capture.h"

namespace vor::testing {

class DeviceTableFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file in the test's directory holding `text`; returns its path.
  std::string write_table(const std::string& name, const std::string& text);
  // VORTAB set to `value` (or unset) and the table path taken again.
  void set_vortab(const char* value);
  // "/etc/vortab" reads as `path` (empty: it does not exist).
  void set_system_table(const std::string& path);
  // Lines the run wrote to the diagnostic stream / listing stream so far.
  std::vector<std::string> diagnostics();
  std::vector<std::string> listing();

  std::string dir_;

 private:
  std::unique_ptr<OutputCapture> capture_;
};

}  // namespace vor::testing
