// A simulated tape drive behind the device operations, for tests.
//
// The drive holds a row of media; opening it after a close loads the next
// medium (as an operator does at a volume change) unless told to keep the
// medium, or, as an autoloader, the next medium loads when one is ejected.  Each medium has a capacity in blocks; writes past it fail with a
// chosen error number.  Faults are scripted: a stretch of blocks on which
// reads or writes fail with an error number (a transfer that runs into it
// stops short, as a disk does), for good or for a number of transfers; write
// protection, opens that fail, records shorter than the buffer (a raw tape's block size) and slow
// transfers that trip the time-outs.  A medium may be damaged after it was
// written (a hook run when a writing open is closed), a read-only open may
// keep the medium loaded (a verifying read after writing), access for
// reading may be refused, and waits may be recorded instead of slept.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "vor/device/device_operations.h"

namespace vor::testing {

struct TapeFault {
  long from_block = -1;   // transfers starting at or after this block fail
  int error = 0;          // errno of the failure
  int medium = 0;         // which medium (0 = the first loaded)
  bool on_reads = false;
  bool on_writes = false;
  long to_block = -1;     // first block past the fault (-1: to the end)
  int times = 0;          // transfers it spoils before it clears (0: no end)
  int spoiled = 0;        // transfers failed or cut short so far
};

struct SimulatedTape {
  std::vector<std::string> media{std::string()};
  int medium = 0;                 // loaded medium
  bool next_medium_on_open = true;
  // An autoloader: ejecting unloads the medium and loads the next one, and
  // opens (the overwrite probe's read-only one included) keep what is loaded.
  bool load_on_eject = false;
  long capacity_blocks = 0;       // 0: unlimited
  int full_error = ENOSPC;
  std::vector<TapeFault> faults;
  int write_protect_error = 0;    // every write fails with it when set
  int open_failures = 0;          // that many opens fail ...
  int open_error = EIO;           // ... with this errno (0: without one)
  size_t record_bytes = 0;        // reads return at most this much (0: any)
  int transfer_delay_ms = 0;
  bool seekable = false;
  mode_t file_type = S_IFCHR;     // what stat() says the device is
  // An open for reading only leaves the loaded medium in place.
  bool keep_medium_on_read_only_open = false;
  // Run on the medium's bytes when an open that wrote to it is closed.
  std::function<void(std::string& medium)> after_writing;
  int read_access_error = 0;      // access(R_OK) fails with it when set

  // What happened.
  int opens = 0;
  int closes = 0;
  int writes = 0;
  int reads = 0;
  long position = 0;              // bytes on the loaded medium
  bool is_open = false;
  int opened_media = 0;
  int ejects = 0;
  bool wrote_since_open = false;
  std::vector<unsigned> waits;    // seconds waited, through record_wait

  const std::string& current() const { return media[medium]; }
};

// The tape the operations act on.
extern SimulatedTape* active_tape;

// A sleep that records its seconds in active_tape->waits instead of
// sleeping (for the system-call table's sleep).
unsigned record_wait(unsigned seconds);

// Device operations that act on active_tape, and a chooser returning them.
DeviceOperations simulated_tape_operations();
DeviceOperations choose_simulated_tape(const std::string& device_name);

}  // namespace vor::testing
