// A fixture for the archive device tests: a simulated tape drive behind the
// device operations, sleeps recorded instead of slept, operator replies read
// from a file of empty lines (every question takes its default), and blocks
// that name their own position and file so that a test can see where each
// one landed.
#pragma once

#include <sys/time.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_keywords.h"
#include "vor/device/device_operations.h"
#include "vor/device/process_state.h"
#include "vor/device/simulated_tape.h"
#include "vor/device/volume_access.h"
#include "vor/format/block_format.h"
#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor::testing {

// Seconds the code under test asked to sleep, in order.
extern std::vector<unsigned> sleeps;
unsigned record_sleep(unsigned seconds);

// A setitimer that runs alarms a hundred times faster, so that time-outs trip
// in milliseconds.
int fast_setitimer(int which, const struct itimerval* value, struct itimerval* previous);

// A block that names the file it belongs to and its own position.
void compose_block(char* block, long n, unsigned long file_number);

// The position a composed block names.
long block_address(const char* block);

class ArchiveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_calls_ = system_calls;
    system_calls.sleep = record_sleep;
    sleeps.clear();
    reset_process_state();
    run_state().archive = "/dev/simtape";
    run_config.options.devices = {"/dev/simtape"};
    run_state().buffer_size = 20480;
    run_state().current_mode = 'c';
    run_config.options.create = true;
    run_config.options.queries_path = dir_.file("queries");
    run_config.options.replies_path = dir_.file("replies");
    run_config.options.queries_redirected = run_config.options.replies_redirected = true;
    testsupport::write_file(run_config.options.replies_path, std::string(64, '\n'));
    testsupport::write_file(run_config.options.queries_path, "");
    device_entry.from_table = false;
    // The simulated drive's name is no file: a medium change takes it as
    // the operator's device without asking whether to create it.  Media
    // are written without the protection check, which reads each one
    // first, and without the read-back after each one (-A); their tests
    // turn them on.
    saved_params_ = global_params;
    global_params.DEVNAMECHECK = false;
    global_params.OVERWRITEPROTECT = false;
    run_config.options.no_autoscan = true;
    active_tape = &tape_;
    choose_device_operations = choose_simulated_tape;
  }
  void TearDown() override {
    system_calls = saved_calls_;
    global_params = saved_params_;
    choose_device_operations = default_device_operations;
    reset_archive_device();
    close_interaction_devices();
    active_tape = nullptr;
  }

  void use_entry() { device_entry.from_table = true; }
  void set_media_size(unsigned long blocks) {
    run_state().media_size = blocks;
    run_state().media_size_known = blocks != 0;
  }
  void start_reading() {
    run_state().current_mode = 't';
    run_config.options.create = false;
  }
  // Writes blocks [from, to) through block_at, file number = block / 3 + 1.
  void write_blocks(long from, long to) {
    for (long n = from; n < to; ++n) compose_block(block_at(n), n, n / 3 + 1);
  }
  // Fills medium `medium` with `count` composed blocks starting at `first`,
  // stamped as volume `volume` (from 0; -1: the medium's number).
  void record_medium(int medium, long first, long count, int volume = -1) {
    while (static_cast<int>(tape_.media.size()) <= medium) tape_.media.emplace_back();
    std::string& data = tape_.media[medium];
    data.clear();
    char block[2048];
    for (long n = first; n < first + count; ++n) {
      compose_block(block, n, n / 3 + 1);
      stamp_block(block, volume < 0 ? medium : volume);
      data.append(block, sizeof block);
    }
  }
  long blocks_on(int medium) const { return static_cast<long>(tape_.media[medium].size() / 2048); }
  long first_block_on(int medium) const { return block_address(tape_.media[medium].data()); }
  int sleeps_of(unsigned seconds) const {
    int n = 0;
    for (unsigned s : sleeps) n += s == seconds;
    return n;
  }

  SimulatedTape tape_;
  SystemCalls saved_calls_{};
  GlobalParams saved_params_{};
  testsupport::TempDir dir_;
};

}  // namespace vor::testing
