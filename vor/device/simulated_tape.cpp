/*
 * Implements the simulated drive's device operations on the single active_tape, which every
 * operation dereferences, so a test must set it before any call. Reads and writes move a byte
 * position on the loaded medium. Scripted faults are looked up block by block and count each
 * transfer they spoil. Opens and ejects change the medium by the tape's flags. Every successful
 * open returns one fixed descriptor, which the other operations ignore.
 */
#include "vor/device/simulated_tape.h"

#include <fcntl.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vor/format/block_format.h"

namespace vor::testing {

SimulatedTape* active_tape = nullptr;

namespace {

constexpr int kTapeDescriptor = 900;
constexpr long kBlockBytes = static_cast<long>(kBlockSize);

// Sleeps like a slow drive; a signal (the time-out's alarm) cuts it short.
bool slow_transfer() {
  if (active_tape->transfer_delay_ms <= 0) return true;
  struct timespec wait{active_tape->transfer_delay_ms / 1000,
                       (active_tape->transfer_delay_ms % 1000) * 1000000L};
  if (nanosleep(&wait, nullptr) == 0) return true;
  errno = EINTR;
  return false;
}

// Returns the first fault that matches the loaded medium, a block in [from_block, to_block), the
// direction of the transfer, and has not used up its `times`.
TapeFault* fault_at(long block, bool reading) {
  for (TapeFault& f : active_tape->faults) {
    if (f.medium != active_tape->medium || block < f.from_block) continue;
    if (f.to_block >= 0 && block >= f.to_block) continue;
    if (f.times > 0 && f.spoiled >= f.times) continue;
    if (reading ? f.on_reads : f.on_writes) return &f;
  }
  return nullptr;
}

// A transfer of `count` bytes at `position`, as a disk does it: one that
// starts on a faulty block fails (-1, errno set); one that runs into a
// faulty block stops short of it.  Returns the bytes to transfer.
ssize_t bytes_before_fault(long position, size_t count, bool reading) {
  long first = position / kBlockBytes;
  // The end block is rounded up. With block size B, a transfer of B bytes at 1.5B covers blocks 1
  // and 2. A zero-byte transfer that starts on a block boundary checks no block at all.
  long end = (position + static_cast<long>(count) + kBlockBytes - 1) / kBlockBytes;
  for (long block = first; block < end; ++block) {
    TapeFault* f = fault_at(block, reading);
    if (f == nullptr) continue;
    // A transfer that is only cut short also counts against the fault's `times`.
    ++f->spoiled;
    if (block == first) {
      errno = f->error;
      return -1;
    }
    // Only the clear bytes go through. Starting at 0.5B with a fault in block 2, this gives 2B -
    // 0.5B = 1.5B.
    return block * kBlockBytes - position;
  }
  return static_cast<ssize_t>(count);
}

void load_next_medium() {
  SimulatedTape& t = *active_tape;
  ++t.medium;
  // Loading past the end of the row adds an empty medium, so `medium` always indexes a valid
  // entry.
  if (t.medium >= static_cast<int>(t.media.size())) t.media.emplace_back();
  t.position = 0;
}

int tape_access(const char*, int how) {
  if ((how & R_OK) != 0 && active_tape->read_access_error != 0) {
    errno = active_tape->read_access_error;
    return -1;
  }
  return 0;
}

int tape_stat(const char*, struct stat* status) {
  std::memset(status, 0, sizeof *status);
  status->st_mode = active_tape->file_type | 0666;
  return 0;
}

int tape_open(const char*, int flags, mode_t) {
  SimulatedTape& t = *active_tape;
  ++t.opens;
  if (t.open_failures > 0) {
    --t.open_failures;
    errno = t.open_error;
    return -1;
  }
  bool keeps_medium = t.keep_medium_on_read_only_open && (flags & O_ACCMODE) == O_RDONLY;
  // The first open keeps the first medium. After that, an open changes the medium only when set to
  // do so, when there is no autoloader, and when the medium is not kept for a read-only open.
  if (t.opened_media > 0 && t.next_medium_on_open && !t.load_on_eject && !keeps_medium) load_next_medium();
  ++t.opened_media;
  t.position = 0;
  t.is_open = true;
  t.wrote_since_open = false;
  return kTapeDescriptor;
}

int tape_close(int) {
  SimulatedTape& t = *active_tape;
  ++t.closes;
  t.is_open = false;
  if (t.wrote_since_open && t.after_writing) t.after_writing(t.media[t.medium]);
  t.wrote_since_open = false;
  return 0;
}

ssize_t tape_read(int, void* buffer, size_t count) {
  SimulatedTape& t = *active_tape;
  ++t.reads;
  if (!slow_transfer()) return -1;
  const std::string& data = t.media[t.medium];
  // A position at or past the end of the data leaves nothing to read, so the read returns 0.
  size_t available = t.position < static_cast<long>(data.size()) ? data.size() - t.position : 0;
  size_t n = std::min(count, available);
  if (t.record_bytes > 0) n = std::min(n, t.record_bytes);
  ssize_t clear = bytes_before_fault(t.position, n, true);
  if (clear < 0) return -1;
  n = static_cast<size_t>(clear);
  std::memcpy(buffer, data.data() + t.position, n);
  t.position += static_cast<long>(n);
  return static_cast<ssize_t>(n);
}

ssize_t tape_write(int, const void* buffer, size_t count) {
  SimulatedTape& t = *active_tape;
  ++t.writes;
  if (!slow_transfer()) return -1;
  if (t.write_protect_error != 0) {
    errno = t.write_protect_error;
    return -1;
  }
  ssize_t clear = bytes_before_fault(t.position, count, false);
  if (clear < 0) return -1;
  count = static_cast<size_t>(clear);
  // The capacity is checked after faults have clipped the count, and a write that would pass it
  // transfers nothing.
  if (t.capacity_blocks > 0 && t.position + static_cast<long>(count) > t.capacity_blocks * kBlockBytes) {
    errno = t.full_error;
    return -1;
  }
  std::string& data = t.media[t.medium];
  // Writing at a position drops everything after it on the medium, as a tape does, and pads with
  // zero bytes if the position lies past the data.
  data.resize(t.position);
  data.append(static_cast<const char*>(buffer), count);
  t.position += static_cast<long>(count);
  t.wrote_since_open = true;
  return static_cast<ssize_t>(count);
}

off_t tape_lseek(int, off_t offset, int whence) {
  SimulatedTape& t = *active_tape;
  // Only absolute positioning on a seekable tape is allowed.
  if (!t.seekable || whence != SEEK_SET) {
    errno = ESPIPE;
    return -1;
  }
  t.position = offset;
  return offset;
}

int tape_eject(int) {
  ++active_tape->ejects;
  if (active_tape->load_on_eject) load_next_medium();
  return 0;
}

}  // namespace

// Returning 0 tells the caller that the whole sleep passed.
unsigned record_wait(unsigned seconds) {
  active_tape->waits.push_back(seconds);
  return 0;
}

DeviceOperations simulated_tape_operations() {
  // The operations are listed in the field order of DeviceOperations.
  return DeviceOperations{tape_access, tape_stat,  tape_open,  tape_close,
                          tape_read,   tape_write, tape_lseek, tape_eject};
}

DeviceOperations choose_simulated_tape(const std::string&) { return simulated_tape_operations(); }

}  // namespace vor::testing
