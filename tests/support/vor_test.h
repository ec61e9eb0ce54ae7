// The fixture most end-to-end tests of vor start from: a scratch folder with
// an empty device table, an empty smart-restore list and an execution log,
// and a way to run the built vor there with a clean environment.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_program.h"

namespace testsupport {

class VorTest : public ::testing::Test {
 protected:
  using Env = std::map<std::string, std::string>;

  // A request to run vor with `args`; `env` adds to or replaces the defaults
  // (PATH, VOREXECLOG, VORTAB naming an empty table, VORSMARTREST naming an
  // empty list, TZ=UTC0).
  RunRequest vor_request(std::vector<std::string> args, const Env& env = {}) {
    RunRequest r;
    r.program = build_dir() + "/bin/vor";
    r.args = std::move(args);
    write_file(dir_.file("vortab"), "# no devices\n");
    write_file(dir_.file("vorsmartrest"), "# no smart-restore patterns\n");
    r.env = {{"PATH", "/usr/bin:/bin"},
             {"VOREXECLOG", log_path()},
             {"VORTAB", dir_.file("vortab")},
             {"VORSMARTREST", dir_.file("vorsmartrest")},
             {"TZ", "UTC0"}};
    for (const auto& [k, v] : env) r.env[k] = v;
    r.log_path = log_path();
    // Creation without names archives the working directory: an empty one.
    r.cwd = dir_.file("work");
    mkdir(r.cwd.c_str(), 0755);
    return r;
  }

  RunResult run_vor(std::vector<std::string> args, const Env& env = {}) {
    return run_program(vor_request(std::move(args), env));
  }

  std::string log_path() const { return dir_.file("execlog"); }
  std::string archive() const { return dir_.file("archive.vor"); }

  // Listing output without the run information a reading or creating pass
  // gives at verbosity 2 ("buffer size = ...", "media size = ...").
  static std::string without_run_information(const std::string& out) {
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      end = end == std::string::npos ? out.size() : end + 1;
      std::string line = out.substr(start, end - start);
      if (line.rfind("buffer size = ", 0) != 0 && line.rfind("media size = ", 0) != 0) kept += line;
      start = end;
    }
    return kept;
  }

  // The text of a log line after its "date time|pid|user|" fields.
  static std::string log_text(const std::string& line) {
    std::size_t bar = 0;
    for (int i = 0; i < 3; ++i) bar = line.find('|', bar) + 1;
    return line.substr(bar);
  }

  TempDir dir_;
};

// vor runs in the scratch folder, with temporary files kept there too.
class ScratchVorTest : public VorTest {
 public:
  RunRequest request(std::vector<std::string> args) {
    RunRequest r = vor_request(std::move(args), {{"VORTMPDIR", dir_.path()}});
    r.cwd = dir_.path();
    return r;
  }
  RunResult run(std::vector<std::string> args) { return run_program(request(std::move(args))); }
};

}  // namespace testsupport
