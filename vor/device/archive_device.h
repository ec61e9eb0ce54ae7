// Access to the archive device: volumes, buffers and blocks.
//
// ArchiveDevice (one instance, `archive_device`) owns the open archive device
// while a run reads or writes it: the descriptor, the volume and the blocks
// done on it, the one I/O buffer of `buffer_size` bytes and which stretch of
// the archive it holds, and the counters of the recovery after a failed or
// short transfer.  Archive positions are 2048-byte blocks counted from the
// start of the archive across volumes; a buffer holds `buffer_size` / 2048 of
// them.  The modes see only blocks (block_at, next_block); whole buffers move
// to and from the device through fill_buffer and flush_buffer, which stamp
// each block with its volume and checksum just before it is written.
//
// What counts as end of media, a full device or write protection comes from
// the error numbers of the current device entry; recover_transfer() decides
// after every failed transfer whether to retry, to change the medium (through
// switch_media, volume_switch.h) or to give up the buffer.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace vor {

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
  long open_timeout = 3600;
  long open_attempts = 1;
  long io_timeout = 0;
  long io_wait = 0;
  // Soft errors counted for the buffer in hand (one per failed attempt).
  int buffer_soft_errors = 0;
};

extern ArchiveDevice archive_device;

// Blocks in one I/O buffer.
long blocks_per_buffer();

// Opens volume 0 for the run's mode (asking for a medium while that fails),
// allocates the buffer and, when reading, reads the first buffer.
void open_archive();

// Opens the current device for `volume`; false (reported) when it cannot.
bool open_volume(int volume);

// Closes the current device: reset command, end nulls, close.
void close_volume();

// Flushes the last buffer and finishes the volume: report and verification,
// eject, close, unmount.  Afterwards a device without "norewind" is back at
// its start values.
void end_volume();

// Runs the platform's eject when the entry asks for it.
void eject_medium();

// Pointer to archive block `n` inside the buffer, loading, flushing and
// changing volumes as needed.
char* block_at(long n);
char* next_block();
char* block_at_relative(long k);

// One whole-buffer read or write, with recovery.
void fill_buffer();
void flush_buffer();

// Decides after a failed or short transfer: 1 retry, 0 give up the buffer.
// `result` is the byte count the transfer returned (or -1), `error` its errno.
int recover_transfer(ssize_t result, int error, bool reading);

// Asks for the medium of the current volume again and reads it from its
// first block on; false for standard input, which cannot start again.
bool reload_medium();

// Adopts the buffer size an archive being read was written with; a pipe,
// FIFO or socket being read keeps its own.
void change_buffer_size(unsigned bytes);

// The probe before a listing or the header information: true when the
// archive named for the run can be read block by block (a device the table
// marks seekable, or without an entry a regular file), so that a buffer of
// one block serves; never for "-", nor with -p or -D.
bool probe_archive_device();

// Seconds a transfer of `bytes` may take with an I/O time-out of `timeout`
// seconds (0: no limit).
unsigned long transfer_time_limit(long timeout, unsigned long bytes);

// Back to the state of a process that never opened the archive (tests).
void reset_archive_device();

}  // namespace vor
