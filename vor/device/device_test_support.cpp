#include "device_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device_table.h"
#include "global_params.h"
#include "raw_partitions.h"
#include "table_source.h"
#include "../driver/messages.h"
#include "../driver/run_config.h"
#include "../driver/run_stats.h"
#include "../driver/system_calls.h"

namespace vor::testing {
namespace {

std::string system_table_replacement;

const char* replaced(const char* path) {
  if (std::strcmp(path, "/etc/vortab") != 0) return path;
  return system_table_replacement.empty() ? nullptr : system_table_replacement.c_str();
}

int fake_open(const char* path, int flags, mode_t mode) {
  const char* p = replaced(path);
  if (p == nullptr) return errno = ENOENT, -1;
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

std::vector<std::string> lines_of_file(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

void DeviceTableFixture::SetUp() {
  char dir_template[] = "/tmp/vortab.XXXXXX";
  dir_ = mkdtemp(dir_template);
  for (const char* name : {"VORTAB", "MAXWRITES", "ZBUFSIZE", "VORTABONLY", "VORRAW", "MOUNTCMD"})
    unsetenv(name);
  setenv("VOREXECLOG", "", 1);
  run_config = RunConfig{};
  run_config.invocation_name = "vor";
  run_config.no_interaction = true;
  run_stats = RunStats{};
  reset_reporting_state();
  char arg0[] = "vor", arg1[] = "-t";
  char* argv[] = {arg0, arg1, nullptr};
  enable_execution_log(2, argv);
  saved_stderr_ = dup(2);
  int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(err, 2);
  close(err);
  run_config.listing_fd = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  system_calls.open = fake_open;
  system_calls.stat = fake_stat;
  system_calls.access = fake_access;
  system_table_replacement.clear();
  init_device_table_path();
  reset_table_defaults();
  release_raw_partition_table();
}

void DeviceTableFixture::TearDown() {
  system_calls = real_system_calls();
  dup2(saved_stderr_, 2);
  close(saved_stderr_);
  close(run_config.listing_fd);
  reset_reporting_state();
  for (const char* name : {"VORTAB", "MAXWRITES", "ZBUFSIZE", "VORTABONLY", "VORRAW", "MOUNTCMD"})
    unsetenv(name);
  release_raw_partition_table();
  std::string command = "rm -rf " + dir_;
  (void)std::system(command.c_str());
}

std::string DeviceTableFixture::write_table(const std::string& name, const std::string& text) {
  std::string path = dir_ + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void DeviceTableFixture::set_vortab(const char* value) {
  if (value != nullptr) setenv("VORTAB", value, 1);
  else unsetenv("VORTAB");
  init_device_table_path();
}

void DeviceTableFixture::set_system_table(const std::string& path) { system_table_replacement = path; }

std::vector<std::string> DeviceTableFixture::diagnostics() { return lines_of_file(dir_ + "/stderr"); }
std::vector<std::string> DeviceTableFixture::listing() { return lines_of_file(dir_ + "/stdout"); }

}  // namespace vor::testing
