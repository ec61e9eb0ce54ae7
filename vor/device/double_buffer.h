// Double buffering: the device transfers of a run moved into a second
// process, so that a streaming drive keeps moving while this process walks
// the tree or restores files.
//
// The two processes share a ring of System V shared-memory segments and one
// System V message queue.  When creating, this process fills segments that
// the device process writes out through the single-buffer device code (its
// volume changes, dialogues, read-back and recovery run there); when reading,
// the device process fills segments with raw reads of one volume and this
// process takes its data from them (recovery and volume changes stay here,
// and every volume gets a device process of its own).  Requests (end the
// volume with its report and read-back, switch media, set the media size)
// run in the device process and are answered on the queue.
//
// This module owns the `double_buffer` part of `archive_device`: the probes
// of the system's limits, the segments and queue, the device process and its
// supervision.  The shared words are lock-free atomics; every data segment
// and the words' segment are marked for removal as soon as they are attached,
// and both processes remove the queue on every way out, so that nothing is
// left behind whichever process dies first.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vor {

inline constexpr int kMaxDoubleBufferSegments = 32;

// Indexes of the statistics record in the shared words.
enum DoubleBufferStatistic : int {
  kStatExitFlag = 0,  // set by the device process as it ends
  kStatExitCode,
  kStatBlocksRead,
  kStatBlocksWritten,
  kStatReadSoftErrors,
  kStatReadHardErrors,
  kStatWriteSoftErrors,
  kStatWriteHardErrors,
  kStatChecksumErrors,
  kStatWarnings,
  kStatErrors,
  kStatCompressionSaved,  // blocks compression saved, kept current by the producer
  kStatisticsWords = 28,
};

using SharedWord = std::atomic<std::int32_t>;
static_assert(SharedWord::is_always_lock_free, "shared words must be lock-free between processes");

// The words both processes see, in this order.
struct DoubleBufferWords {
  SharedWord status;           // 0 while the device process runs
  SharedWord volume;           // current volume number
  SharedWord command_running;  // the terminal signals are meant for a command
  SharedWord statistics[kStatisticsWords];
  SharedWord error_number;     // of the device process's last failure
  SharedWord byte_counts[kMaxDoubleBufferSegments];
};
static_assert(sizeof(DoubleBufferWords) == 256, "the shared words keep their layout");

// Device-process status values.
enum DeviceProcessStatus : int {
  kDeviceRunning = 0,
  kWritingStopped = 2,
  kReadFailed = 3,
  kEmptySegmentReceived = 4,
  kQueueGone = 5,
  kEndedBySignal = 6,
  kNoCopyBuffer = 7,
};

// Operations a request asks of the device process.
enum class DeviceRequest : int {
  kVerifyVolume = 1,  // write what is in hand, then end the volume (report, read-back, close)
  kSwitchMedia = 2,   // argument: the volume
  kSetMediaSize = 3,  // argument: blocks
};

struct RingSizes {
  unsigned long segment_bytes = 0;
  int segment_count = 0;  // 0: no ring can be made
  int needed = 0;         // the count that was too small (for the warning)
};

// Segment size and count from the transfer size `transfer`, the limits and
// the two probes.
RingSizes ring_sizes(unsigned long transfer, unsigned long shmmax, unsigned long shmall,
                     unsigned long shmseg, unsigned long largest, long attachable);

// Filled segments awaited before the consumer starts (half the ring, at
// least one).
int ring_threshold(int segment_count);

// The limits the device entry (or, without one, the defaults) puts in force.
void take_shared_memory_limits();

// Largest shared-memory segment this system gives (0: none), probed once per
// run up to the largest buffer size.
unsigned long largest_segment();

// Sets up double buffering for the open device (use = false only tears
// down); 0 on success, 1 when the run goes on with single buffering.
int start_double_buffering(bool use, bool writing);

// Starts double buffering at an open when the run asks for it: writing at
// the first open of the archive, reading at every open of a volume.
void start_double_buffering_if_wanted(bool first_open);

// True in the process that hands its transfers to the device process.
bool double_buffering_in_use();

// The transfers used instead of the device's while double buffering.
ssize_t db_write(const char* data, std::size_t n);
ssize_t db_read(char* data, std::size_t n);

// Runs `operation` in the device process and waits for it; -1 on failure.
int db_request(DeviceRequest operation, long argument);

// Stops the device process, adds its statistics to this process's, detaches
// the segments and removes the queue.
void db_teardown();

// The highest exit code a device process ended with in this run.
int double_buffer_exit_code();

// True in the main process while the device process runs a dialogue or a
// command: the terminal's interrupts are meant for that, not for this run.
// (The other way round, the device process leaves SIGINT, SIGQUIT and
// SIGTERM alone while the main process runs one.)
bool device_process_keeps_interrupts();

}  // namespace vor
