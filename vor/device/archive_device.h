// The archive device: the one process-wide record of the device a run reads
// or writes, and the arithmetic of blocks and buffers shared by the modules
// that act on it.
//
// ArchiveDevice (one instance, `archive_device`) owns the open archive device
// while a run reads or writes it: the descriptor, the volume and the blocks
// done on it, the one I/O buffer of `buffer_size` bytes and which stretch of
// the archive it holds, and the counters of the recovery after a failed or
// short transfer.  Archive positions are 2048-byte blocks counted from the
// start of the archive across volumes; a buffer holds `buffer_size` / 2048 of
// them.
//
// Three modules act on it:
//   volume_access.h      opening and closing a volume (and the archive);
//   block_access.h       blocks handed to the modes, whole buffers moved to
//                        and from the device, positioning;
//   transfer_recovery.h  the decision after a failed or short transfer.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "vor/format/block_format.h"

namespace vor {

// One connection to a remote device server (remote_device.h): the pipe ends
// to and from the remote shell and the shell's process id.  A free slot has
// both ends at -1.
struct RemoteConnection {
  int from_shell = -1;
  int to_shell = -1;
  pid_t shell_pid = 0;
};

inline constexpr int kRemoteConnectionSlots = 4;

// What a run knows about its volume changes (volume_switch.h acts on it).
struct VolumeState {
  // Positions may be derived from volume number x media size; off after an
  // inferred end of volume, when buffers simply follow one another.
  bool count_positioning = true;
  // The coming volume change follows an inferred end of volume.
  bool end_inferred = false;
  // The device a MOUNTCMD mounted (empty: no mount in force) and the volume
  // (from 1) it was mounted for.
  std::string mounted_device;
  int mount_volume = 0;
  // The device whose last UNMOUNTCMD failed; it is not mounted again.
  std::string failed_unmount_device;
  // Rounds of the volume change in progress: media asked for and questions
  // asked again.  Back to 0 once a medium is accepted.
  int medium_rounds = 0;
  // Labels of volumes read are checked against -L; a label check has been
  // made in this run.
  bool label_check = true;
  bool label_checked = false;
};

struct DoubleBufferWords;  // the shared words (double_buffer.h)

// Double buffering: the ring of shared segments, the queue and the device
// process, as each of the two processes sees them (double_buffer.h).
struct DoubleBufferState {
  bool active = false;          // this process hands its transfers to the ring
  bool device_process = false;  // this process is the device process
  bool writing = false;
  pid_t device_pid = 0;
  pid_t parent_pid = 0;
  int queue_id = -1;
  int words_id = -1;
  DoubleBufferWords* words = nullptr;
  char* segments[32] = {};
  int segment_count = 0;
  unsigned long segment_bytes = 0;   // Z
  unsigned long transfer_bytes = 0;  // T
  // Limits from the device entry, kept while an entry leaves them at 0.
  unsigned long shmmax = 65536, shmall = 327680, shmseg = 5;
  // Probes, once per run (-1: not yet made).
  long largest_segment = -1;
  long attachable_segments = -1;
  bool announced = false;       // the verbose line was shown
  bool given_up = false;        // a set-up failed: single buffering from now on
  // Main process: the segment being filled (writing), the segments filled
  // and not yet used (reading) and the place in the one being read.
  int in_hand = -1;
  unsigned long in_hand_bytes = 0;
  int filled[32] = {};
  int filled_count = 0;
  int filled_first = 0;
  bool device_finished = false;  // the reader sent its last segment
  int device_error = 0;
  int reads_after_end = 0;
  bool stopping = false;         // the main process is ending the device process
  bool waiting_for_reply = false;
  int interrupts_kept = 0;  // nesting of this process's dialogues and commands
  // Set by the SIGCHLD handler: the device process has been reaped.
  volatile std::sig_atomic_t child_reaped = 0;
  volatile std::sig_atomic_t child_status = 0;
  // Device process: where the next buffer of the stream goes, and its
  // counters when it started, so that it reports only its own share.
  long next_block = 0;
  volatile std::sig_atomic_t stop_requested = 0;
  volatile std::sig_atomic_t sigint_seen = 0;
  long base_blocks_read = 0, base_blocks_written = 0;
  int base_warnings = 0, base_errors = 0, base_read_soft = 0, base_write_soft = 0;
  int base_read_hard = 0, base_write_hard = 0, base_checksum = 0;
  // The SIGCHLD disposition in force before the device process was watched.
  struct sigaction saved_child_action{};
  // The highest exit code a device process ended with.
  int device_exit_code = 0;
};

struct ArchiveDevice {
  int descriptor = -1;
  std::string device_name;
  bool stdio_mode = false;      // the archive is "-"
  bool seekable = false;
  // A pipe, FIFO or socket: reads return what has arrived, so a buffer is
  // gathered from as many reads as it takes, as from standard input; a
  // write cut short by a signal is followed by the rest of the buffer.
  bool stream = false;
  // A regular file: a read that finds nothing more is its end, the rest of
  // the buffer zero.
  bool regular_file = false;
  bool reading = false;         // every mode but creation
  int volume = 0;               // counted from 0; messages show volume + 1
  long blocks_done = 0;         // blocks transferred on this volume
  bool first_pending = true;    // no buffer transferred yet on this volume
  int attempts = 0;             // transfers tried for the current buffer
  int first_error = 0;          // errno of the first failed try of the buffer
  int recovery_depth = 0;
  std::unique_ptr<char[]> buffer;
  unsigned buffer_bytes = 0;    // size the buffer was allocated with
  long buffer_index = -1;       // which buffer-sized stretch the buffer holds
  bool buffer_valid = false;
  // Bytes of the buffer that the last read filled; blocks past them read
  // as zero (the end of a file, a pipe or standard input).
  unsigned long buffer_filled = 0;
  bool buffer_dirty = false;
  long volume_start = 0;        // archive block of the first block of the volume
  long current_block = -1;      // the block last handed out by block_at
  bool read_timeout_seen = false;
  bool write_timeout_seen = false;
  bool error_since_open = false;  // the reset command runs at close
  bool created_new_file = false;
  bool last_transfer_timed_out = false;
  bool last_buffer_given_up = false;
  bool position_uncertain = false;  // a transfer was given up: seek before the next
  bool archive_end_written = false;  // creation wrote its end-of-archive block
  // The device is open read-only to read a written volume back: its close
  // writes no end nulls.
  bool read_back_open = false;
  long open_timeout = 3600;
  long open_attempts = 1;
  long io_timeout = 0;
  long io_wait = 0;
  // Soft errors counted for the buffer in hand (one per failed attempt).
  int buffer_soft_errors = 0;
  // File number of the last file named as losing data in a lost write buffer.
  unsigned long last_lost_file_number = 0;
  // When the device was last opened, for the rate of the volume report.
  time_t open_time = 0;
  // Compression's saved-block count at the last volume report.
  long saved_blocks_reported = 0;
  // The scan buffer that read-back checks and the overwrite probe read into,
  // kept between uses and grown when needed; blocks per scan read.
  std::unique_ptr<char[]> scan_buffer;
  std::size_t scan_buffer_bytes = 0;
  long scan_blocks = 0;
  // Connections to remote device servers; slot k is descriptor 128 + k.
  RemoteConnection remote_connections[kRemoteConnectionSlots];
  // The remote shell found for the run ("" until the first remote open).
  std::string remote_shell;
  // The remote name the last "using ... via ..." log line was written for.
  std::string remote_name_logged;
  DoubleBufferState double_buffer;
  VolumeState volume_state;
};

extern ArchiveDevice archive_device;

// The archive block size as a signed count, for arithmetic on positions.
inline constexpr long kDeviceBlockBytes = static_cast<long>(kBlockSize);

// Blocks in one I/O buffer.
long blocks_per_buffer();

// The run's media size in blocks (0: unknown).
long media_size();

// Archive block of the first block of the buffer in hand.
long buffer_start();

// Where the buffer in hand belongs on the current volume.
long buffer_target();

// True when the device entry came from the table and has `flag` set.
bool device_entry_has(std::uint32_t flag);

// Back to the state of a process that never opened the archive (tests).
void reset_archive_device();

}  // namespace vor
