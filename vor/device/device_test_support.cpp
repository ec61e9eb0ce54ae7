/*
 * Sets up and tears down the test environment for device-table tests. Each test gets a fresh
 * temporary directory, cleared environment variables, reset process state and captured output. It
 * also gets `open`, `stat` and `access` replaced by versions that redirect /etc/vortab. A request
 * for /etc/vortab goes to the path given to `set_system_table`, or fails with ENOENT when none is
 * given; every other path goes to the real calls. `TearDown` restores the real calls and removes
 * the directory. VORTAB must be changed through `set_vortab`, which recomputes the table path.
 */
#include "vor/device/device_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "vor/device/device_table.h"
#include "vor/device/process_state.h"
#include "vor/base/global_params.h"
#include "vor/device/raw_partitions.h"
#include "vor/device/table_source.h"
#include "vor/base/messages.h"
#include "vor/base/output_capture.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor::testing {
namespace {

// Empty means no system table exists.
std::string system_table_replacement;

// Only the exact path /etc/vortab is redirected. A nullptr result tells the caller to fail with
// ENOENT.
const char* replaced(const char* path) {
  if (std::strcmp(path, "/etc/vortab") != 0) return path;
  return system_table_replacement.empty() ? nullptr : system_table_replacement.c_str();
}

int fake_open(const char* path, int flags, mode_t mode) {
  const char* p = replaced(path);
  if (p == nullptr) return errno = ENOENT, -1;
  // Calls `real_system_calls()` rather than `system_calls`, so a test that chains its own
  // replacement onto this one does not call back into itself.
  return real_system_calls().open(p, flags, mode);
}
int fake_stat(const char* path, struct stat* status) {
  const char* p = replaced(path);
  if (p == nullptr) return errno = ENOENT, -1;
  return real_system_calls().stat(p, status);
}
int fake_access(const char* path, int how) {
  const char* p = replaced(path);
  if (p == nullptr) return errno = ENOENT, -1;
  return real_system_calls().access(p, how);
}

}  // namespace

void DeviceTableFixture::SetUp() {
  char dir_template[] = "/tmp/vortab.XXXXXX";
  // `mkdtemp` fills in the X's in place, and `dir_` keeps the result. The "/vortab." part of the
  // name is what the open-failure test matches.
  dir_ = mkdtemp(dir_template);
  // Clears every variable the tests set, so the host environment cannot change a lookup.
  for (const char* name : {"VORTAB", "MAXWRITES", "ZBUFSIZE", "VORTABONLY", "VORRAW", "MOUNTCMD"})
    unsetenv(name);
  setenv("VOREXECLOG", "", 1);
  reset_process_state();
  run_config.options.invocation_name = "vor";
  run_state().no_interaction = true;
  char arg0[] = "vor", arg1[] = "-t";
  char* argv[] = {arg0, arg1, nullptr};
  enable_execution_log(2, argv);
  capture_ = std::make_unique<OutputCapture>(dir_);
  system_calls.open = fake_open;
  system_calls.stat = fake_stat;
  system_calls.access = fake_access;
  system_table_replacement.clear();
  // The path is recomputed only after VORTAB has been cleared and the fakes installed. The tables
  // are then reset, so the first lookup starts from the defaults.
  init_device_table_path();
  reset_table_defaults();
  release_raw_partition_table();
}

void DeviceTableFixture::TearDown() {
  // Restoring the whole struct also undoes any replacement a test chained on top of the fakes.
  system_calls = real_system_calls();
  capture_.reset();
  reset_reporting_state();
  for (const char* name : {"VORTAB", "MAXWRITES", "ZBUFSIZE", "VORTABONLY", "VORRAW", "MOUNTCMD"})
    unsetenv(name);
  release_raw_partition_table();
  std::string command = "rm -rf " + dir_;
  (void)std::system(command.c_str());
}

std::string DeviceTableFixture::write_table(const std::string& name, const std::string& text) {
  std::string path = dir_ + "/" + name;
  // Binary mode writes the text unchanged, including '\r' and NUL bytes.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void DeviceTableFixture::set_vortab(const char* value) {
  if (value != nullptr) setenv("VORTAB", value, 1);
  else unsetenv("VORTAB");
  // The table path is derived from VORTAB only when this runs, so it must be redone after every
  // change.
  init_device_table_path();
}

void DeviceTableFixture::set_system_table(const std::string& path) { system_table_replacement = path; }

std::vector<std::string> DeviceTableFixture::diagnostics() { return capture_->diagnostics(); }
std::vector<std::string> DeviceTableFixture::listing() { return capture_->listing(); }

}  // namespace vor::testing
