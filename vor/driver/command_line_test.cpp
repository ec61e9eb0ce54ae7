/*
 * Checks settle_buffer_and_media_size() with a table of -b and -s arguments against a device
 * entry's bufsize, maxbufsize and size. Death tests cover the sizes it refuses, which end the run
 * with code 2. Each case starts from a reset state so that sizes and warning counts stay per case.
 */
#include "vor/driver/command_line.h"

#include <gtest/gtest.h>

#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/device/process_state.h"
#include "vor/driver/run_setup.h"
#include "vor/base/run_stats.h"

namespace vor {
namespace {

// entry_bufsize, entry_maxbufsize and entry_size are passed in as the device entry's values. An
// expected_media of 0 means no media size should be known.
struct BufferMediaCase {
  const char* buffer_arg;  // -b, nullptr when not given
  const char* media_arg;   // -s, nullptr when not given
  unsigned long entry_bufsize, entry_maxbufsize, entry_size;
  unsigned expected_buffer;
  unsigned long expected_media;
  int expected_warnings;  // 8 and 94
};

TEST(BufferAndMediaSizeTest, RoundingAndDeviceLimits) {
  // Worked rows: "1000" rounds up to one 2048-byte block, and an entry bufsize of 3000 rounds up
  // to 4096. "1m" with a 10k buffer is 512 blocks, cut to whole 5-block buffers, giving 510. An
  // entry size of 1005 with a 10-block buffer gives 1000.
  const BufferMediaCase cases[] = {
      {"10k", nullptr, 20480, 0, 0, 10240, 0, 0},
      {"1000", nullptr, 20480, 0, 0, 2048, 0, 0},
      {nullptr, nullptr, 20480, 0, 0, 20480, 0, 0},
      {nullptr, nullptr, 3000, 0, 0, 4096, 0, 0},
      // Over the device's maximum: lowered without -b (8 and 94), kept with it (8).
      {nullptr, nullptr, 40960, 20000, 0, 20480, 0, 2},
      {"40k", nullptr, 20480, 20480, 0, 40960, 0, 1},
      {"0", nullptr, 20480, 0, 0, 2048, 0, 1},
      // The device's maximum applies in whole blocks: below one block it is one.
      {nullptr, nullptr, 20480, 1000, 0, 2048, 0, 2},
      {nullptr, nullptr, 4096, 3000, 0, 4096, 0, 0},
      {nullptr, nullptr, 20480, 3000, 0, 4096, 0, 2},
      // The largest buffer, 64 MiB, is taken from either source.
      {"64m", nullptr, 20480, 0, 0, 67108864u, 0, 0},
      {"67108863", nullptr, 20480, 0, 0, 67108864u, 0, 0},
      {nullptr, nullptr, 67108864u, 0, 0, 67108864u, 0, 0},
      // Media sizes in 2048-byte blocks, rounded down to whole buffers.
      {"10k", "1m", 0, 0, 0, 10240, 510, 0},
      {"2k", "1mt", 0, 0, 0, 2048, 488, 0},
      {"10k", "100", 0, 0, 0, 10240, 0, 0},
      {nullptr, nullptr, 20480, 0, 1005, 20480, 1000, 0},
      {"10k", "10k", 0, 0, 1005, 10240, 5, 0},
  };
  for (const BufferMediaCase& c : cases) {
    // Clears what the previous case left, so warning_count reflects only this case.
    reset_process_state();
    run_config.options.buffer_size_given = c.buffer_arg != nullptr;
    if (c.buffer_arg) run_config.options.buffer_size_arg = c.buffer_arg;
    run_config.options.media_size_given = c.media_arg != nullptr;
    if (c.media_arg) run_config.options.media_size_arg = c.media_arg;
    settle_buffer_and_media_size(c.entry_bufsize, c.entry_maxbufsize, c.entry_size);
    // Labels a failing case, for example "10k/1m" or "-/-".
    std::string name = std::string(c.buffer_arg ? c.buffer_arg : "-") + "/" + (c.media_arg ? c.media_arg : "-");
    EXPECT_EQ(run_state().buffer_size, c.expected_buffer) << name;
    EXPECT_EQ(run_state().media_size, c.expected_media) << name;
    EXPECT_EQ(run_state().media_size_known, c.expected_media != 0) << name;
    EXPECT_EQ(run_stats.warning_count, c.expected_warnings) << name;
  }
  // Leaves no reporting state from the table to later tests.
  reset_reporting_state();
}

TEST(BufferAndMediaSizeDeathTest, MediaSmallerThanABufferStopsTheRun) {
  // An 8k media size is less than the 10k buffer, and that alone ends the run.
  run_config = RunConfig{};
  run_config.options.buffer_size_given = true;
  run_config.options.buffer_size_arg = "10k";
  run_config.options.media_size_given = true;
  run_config.options.media_size_arg = "8k";
  EXPECT_EXIT(settle_buffer_and_media_size(0, 0, 0), ::testing::ExitedWithCode(2),
              "media size smaller than I/O buffer size!");
}

// Sizes are rounded up to whole blocks before the limit check: "67108865" becomes 67110912 bytes,
// reported as 65538Kb. The overlong number is checked only for the limit text.
TEST(BufferAndMediaSizeDeathTest, BufferAboveTheLargestIsRefusedBeforeAnyTransfer) {
  struct Case {
    const char* argument;
    const char* message;
  } cases[] = {
      {"4095m", "buffer size \\(4193280Kb\\) exceeds maximum \\(65536Kb\\) allowed for device"},
      {"67108865", "buffer size \\(65538Kb\\) exceeds maximum \\(65536Kb\\) allowed for device"},
      {"4g", "buffer size \\(4194304Kb\\) exceeds maximum \\(65536Kb\\) allowed for device"},
      {"99999999999999999999999", "exceeds maximum \\(65536Kb\\) allowed for device"},
  };
  for (const Case& c : cases) {
    run_config = RunConfig{};
    run_config.options.buffer_size_given = true;
    run_config.options.buffer_size_arg = c.argument;
    EXPECT_EXIT(settle_buffer_and_media_size(20480, 0, 0), ::testing::ExitedWithCode(2), c.message) << c.argument;
  }
}

}  // namespace
}  // namespace vor
