#include "vor/device/double_buffer.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "vor/device/archive_device.h"
#include "vor/device/block_access.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_operations.h"
#include "vor/device/remote_device.h"
#include "vor/device/volume_access.h"
#include "vor/device/volume_switch.h"
#include "vor/format/buffer_sizes.h"
#include "vor/base/child_process.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/signal_scopes.h"
#include "vor/base/system_calls.h"

namespace vor {

namespace {

// One record on the queue: its type, then six 32-bit words.
struct QueueMessage {
  long type = 0;
  std::int32_t kind = 0;
  std::int32_t segment = 0;
  std::int32_t operation = 0;
  std::int32_t reserved = 0;
  std::int32_t error = 0;
  std::int32_t argument = 0;
};
constexpr std::size_t kMessageBytes = 6 * sizeof(std::int32_t);

// Message types: filled segments (and requests while writing), empty
// segments (and requests while reading), replies.
constexpr long kTypeFilled = 1;
constexpr long kTypeEmpty = 2;
constexpr long kTypeReply = 3;
// Kinds.
constexpr std::int32_t kKindFilled = 1;
constexpr std::int32_t kKindEmpty = 2;
constexpr std::int32_t kKindRequest = 4;
constexpr std::int32_t kKindFinished = 5;

constexpr unsigned long kDefaultTransfer = 20480;
constexpr long kAttachProbeLimit = 256;
constexpr unsigned long kStopWaitMilliseconds = 10000;
// The signal a device process asks for when its parent dies.
constexpr int kParentGoneSignal = SIGUSR2;

void* const kAttachFailed = reinterpret_cast<void*>(-1);

// Bits of the command-running word: which process keeps the terminal's
// interrupts for a dialogue or a command it runs.
constexpr std::int32_t kMainKeepsInterrupts = 1;
constexpr std::int32_t kDeviceKeepsInterrupts = 2;

DoubleBufferState& ring() { return archive_device.double_buffer; }

// --- Probes -------------------------------------------------------------

bool segment_can_be_made(unsigned long bytes) {
  int id = system_calls.shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  system_calls.shmctl(id, IPC_RMID, nullptr);
  return true;
}

// Doubling while creation succeeds (up to the largest buffer), then halving
// the gap between the last success and the first failure.
unsigned long probe_largest_segment() {
  if (!segment_can_be_made(1)) return 0;
  unsigned long good = 1;
  unsigned long bad = 0;
  while (good < kLargestBufferSize) {
    unsigned long next = std::min<unsigned long>(good * 2, kLargestBufferSize);
    if (!segment_can_be_made(next)) {
      bad = next;
      break;
    }
    good = next;
  }
  if (bad == 0) return good;
  while (bad - good > 4) {
    unsigned long middle = good + (bad - good) / 2;
    if (segment_can_be_made(middle)) good = middle;
    else bad = middle;
  }
  return good;
}

// Segments of 2048 bytes attached at once, each removed as soon as it is
// attached, so that none outlives the probe.
long probe_attachable_segments() {
  void* attached[kAttachProbeLimit];
  long count = 0;
  while (count < kAttachProbeLimit) {
    int id = system_calls.shmget(IPC_PRIVATE, kBlockSize, IPC_CREAT | 0600);
    if (id < 0) break;
    void* address = system_calls.shmat(id, nullptr, 0);
    system_calls.shmctl(id, IPC_RMID, nullptr);
    if (address == kAttachFailed) break;
    attached[count++] = address;
  }
  for (long i = 0; i < count; ++i) system_calls.shmdt(attached[i]);
  return count;
}

// --- The queue ------------------------------------------------------------

bool send_message(long type, std::int32_t kind, std::int32_t segment, std::int32_t operation = 0,
                  std::int32_t argument = 0, std::int32_t error = 0) {
  QueueMessage m;
  m.type = type;
  m.kind = kind;
  m.segment = segment;
  m.operation = operation;
  m.argument = argument;
  m.error = error;
  for (;;) {
    if (system_calls.msgsnd(ring().queue_id, &m, kMessageBytes, 0) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void remove_queue() {
  int id = ring().queue_id;
  if (id >= 0) system_calls.msgctl(id, IPC_RMID, nullptr);
}

// --- Segments -------------------------------------------------------------

void detach_all() {
  DoubleBufferState& s = ring();
  for (int i = 0; i < s.segment_count; ++i) {
    if (s.segments[i] != nullptr) system_calls.shmdt(s.segments[i]);
    s.segments[i] = nullptr;
  }
  s.segment_count = 0;
  if (s.words != nullptr) system_calls.shmdt(s.words);
  s.words = nullptr;
  s.words_id = -1;
}

// A private segment, attached and marked for removal at once; nullptr when
// it cannot be had (errno kept).
char* attached_segment(unsigned long bytes, bool* created) {
  int id = system_calls.shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  *created = id >= 0;
  if (id < 0) return nullptr;
  void* address = system_calls.shmat(id, nullptr, 0);
  int saved = errno;
  system_calls.shmctl(id, IPC_RMID, nullptr);
  errno = saved;
  return address == kAttachFailed ? nullptr : static_cast<char*>(address);
}

bool make_words(int count) {
  DoubleBufferState& s = ring();
  bool created = false;
  char* address = attached_segment(static_cast<unsigned long>(count) * 4 + 256, &created);
  if (address == nullptr) {
    if (!created) report_message(95, 0);
    else report_message(96);
    return false;
  }
  s.words = new (address) DoubleBufferWords{};
  return true;
}

bool make_segments(const RingSizes& sizes) {
  DoubleBufferState& s = ring();
  s.segment_bytes = sizes.segment_bytes;
  for (int i = 0; i < sizes.segment_count; ++i) {
    bool created = false;
    char* address = attached_segment(sizes.segment_bytes, &created);
    if (address == nullptr) {
      if (i > 0) break;  // a shorter ring serves
      if (!created) report_message(95, static_cast<int>(sizes.segment_bytes / 1024));
      else report_message(96);
      return false;
    }
    s.segments[i] = address;
    s.segment_count = i + 1;
  }
  return true;
}

bool make_ring() {
  DoubleBufferState& s = ring();
  if (s.largest_segment < 0) s.largest_segment = static_cast<long>(probe_largest_segment());
  if (s.attachable_segments < 0) s.attachable_segments = probe_attachable_segments();
  RingSizes sizes = ring_sizes(s.transfer_bytes, s.shmmax, s.shmall, s.shmseg,
                               static_cast<unsigned long>(s.largest_segment), s.attachable_segments);
  if (sizes.segment_bytes == 0) return false;
  if (sizes.segment_count == 0) {
    report_message(99, sizes.needed);
    return false;
  }
  if (sizes.segment_count > kMaxDoubleBufferSegments) {
    report_message(34, "dbli_setupbuf, overflow of shared variables segment");
    return false;
  }
  if (!make_words(sizes.segment_count) || !make_segments(sizes)) return false;
  s.queue_id = system_calls.msgget(IPC_PRIVATE, IPC_CREAT | 0660);
  if (s.queue_id < 0) {
    report_message(97);
    return false;
  }
  for (int i = 0; i < s.segment_count; ++i) {
    if (!send_message(kTypeEmpty, kKindEmpty, i)) {
      report_message(126);
      return false;
    }
  }
  if (run_options().verbosity >= 4 && !s.announced) {
    s.announced = true;
    put_text("double buffering to %s, %d shared memory segments, each %dKb", archive_device.device_name,
             s.segment_count, static_cast<int>(s.segment_bytes / 1024));
    end_line();
  }
  return true;
}

void forget_ring() {
  DoubleBufferState& s = ring();
  remove_queue();
  s.queue_id = -1;
  detach_all();
  s.in_hand = -1;
  s.in_hand_bytes = 0;
  s.filled_count = 0;
  s.filled_first = 0;
  s.device_finished = false;
  s.device_error = 0;
  s.reads_after_end = 0;
  s.device_pid = 0;
  s.child_reaped = 0;
  s.child_status = 0;
  s.stopping = false;
  s.waiting_for_reply = false;
  s.active = false;
  s.interrupts_kept = 0;
  if (!s.device_process) run_state().interrupt_watch = nullptr;
}

// --- Device process --------------------------------------------------------

std::int32_t delta(long now, long base) { return static_cast<std::int32_t>(now - base); }

// The device process's share of the counters, its exit code and the exit
// flag go into the shared words; then the queue goes, and the process ends
// without a summary or a FINISH line (the main process ends the run).
[[noreturn]] void finish_device_process() {
  DoubleBufferState& s = ring();
  finish_started = 1;
  finishing = 1;
  int exit_code = compute_exit_code();
  // A loop a signal ended left the archive unfinished.
  if (s.words != nullptr && s.words->status.load() == kEndedBySignal) exit_code = 2;
  if (s.words != nullptr) {
    SharedWord* stats = s.words->statistics;
    stats[kStatBlocksRead] = delta(run_stats.blocks_read, s.base_blocks_read);
    stats[kStatBlocksWritten] = delta(run_stats.blocks_written, s.base_blocks_written);
    stats[kStatReadSoftErrors] = delta(run_stats.read_soft_errors, s.base_read_soft);
    stats[kStatReadHardErrors] = delta(run_stats.read_hard_errors, s.base_read_hard);
    stats[kStatWriteSoftErrors] = delta(run_stats.write_soft_errors, s.base_write_soft);
    stats[kStatWriteHardErrors] = delta(run_stats.write_hard_errors, s.base_write_hard);
    stats[kStatChecksumErrors] = delta(run_stats.checksum_errors, s.base_checksum);
    stats[kStatWarnings] = delta(run_stats.warning_count, s.base_warnings);
    stats[kStatErrors] = delta(run_stats.error_count, s.base_errors);
    stats[kStatExitCode] = exit_code;
    stats[kStatExitFlag].store(1);
  }
  remove_queue();
  flush_listing();
  close_interaction_devices();
  _exit(exit_code);
}

void parent_gone(int) {
  remove_queue();
  _exit(2);
}

void device_memory_fault(int) {
  report_message(156);
  finish_run();
}

// The interrupt watch of each process: nested stretches count, and the
// process's bit stays set until the outermost one ends.
void keep_interrupts(std::int32_t bit, bool keeping) {
  DoubleBufferState& s = ring();
  if (s.words == nullptr) return;
  if (keeping) {
    if (s.interrupts_kept++ == 0) s.words->command_running.fetch_or(bit);
  } else if (s.interrupts_kept > 0 && --s.interrupts_kept == 0) {
    s.words->command_running.fetch_and(~bit);
  }
}

void main_keeps_interrupts(bool keeping) { keep_interrupts(kMainKeepsInterrupts, keeping); }
void device_keeps_interrupts(bool keeping) { keep_interrupts(kDeviceKeepsInterrupts, keeping); }

// SIGTERM, SIGQUIT and SIGINT are left to a command the main process runs.
// Otherwise a writer notes the first SIGINT (no read-back follows) and
// carries on to the end of the archive; anything else ends the loop.
void device_terminal_signal(int signal_number) {
  DoubleBufferState& s = ring();
  if (s.words != nullptr && (s.words->command_running.load() & kMainKeepsInterrupts) != 0) return;
  // Sent to this process alone (the terminal's keys reach the main process
  // too, which reports them): the run ends here, as it would without -D.
  if (signal_number == SIGTERM) {
    if (s.words != nullptr) s.words->status = kEndedBySignal;
    report_message(157);
    finish_run();
  }
  if (signal_number == SIGINT && s.writing) {
    if (!s.sigint_seen) {
      s.sigint_seen = 1;
      interrupted = 1;
    }
    return;
  }
  s.stop_requested = 1;
}

void install_device_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  system_calls.sigaction(signal_number, &action, nullptr);
}

void note_starting_counts() {
  DoubleBufferState& s = ring();
  s.base_blocks_read = run_stats.blocks_read;
  s.base_blocks_written = run_stats.blocks_written;
  s.base_read_soft = run_stats.read_soft_errors;
  s.base_read_hard = run_stats.read_hard_errors;
  s.base_write_soft = run_stats.write_soft_errors;
  s.base_write_hard = run_stats.write_hard_errors;
  s.base_checksum = run_stats.checksum_errors;
  s.base_warnings = run_stats.warning_count;
  s.base_errors = run_stats.error_count;
}

void take_compression_count() {
  run_stats.compression_blocks_saved = ring().words->statistics[kStatCompressionSaved].load();
}

void carry_out(const QueueMessage& request) {
  ArchiveDevice& d = archive_device;
  switch (static_cast<DeviceRequest>(request.operation)) {
    case DeviceRequest::kVerifyVolume:
      take_compression_count();
      end_volume();
      break;
    case DeviceRequest::kSwitchMedia:
      take_compression_count();
      flush_buffer();
      report_and_verify_volume();
      switch_media(request.argument);
      break;
    case DeviceRequest::kSetMediaSize:
      run_state().media_size = static_cast<unsigned long>(request.argument);
      run_state().media_size_known = request.argument > 0;
      break;
  }
  ring().words->volume = d.volume;
  flush_listing();  // the request's lines come before what the main process writes next
  QueueMessage reply = request;
  if (!send_message(kTypeReply, reply.kind, reply.segment, reply.operation, reply.argument)) finish_run();
}

// The segment goes to the device as whole buffers through the single-buffer
// code: volume changes, stamping, recovery and read-back happen there.
void write_segment(int index) {
  DoubleBufferState& s = ring();
  ArchiveDevice& d = archive_device;
  unsigned long bytes = static_cast<unsigned long>(s.words->byte_counts[index].load());
  take_compression_count();
  for (unsigned long offset = 0; offset + s.transfer_bytes <= bytes; offset += s.transfer_bytes) {
    block_at(s.next_block);
    std::memcpy(d.buffer.get(), s.segments[index] + offset, s.transfer_bytes);
    s.next_block += blocks_per_buffer();
    s.words->volume = d.volume;
  }
}

// Writes the segments in hand in order and announces them empty; a status
// when the loop must end, else 0.
int write_held(int* held, int* count) {
  DoubleBufferState& s = ring();
  for (int i = 0; i < *count; ++i) {
    if (s.words->byte_counts[held[i]].load() == 0) return kEmptySegmentReceived;
    write_segment(held[i]);
    if (!send_message(kTypeEmpty, kKindEmpty, held[i])) return kWritingStopped;
  }
  *count = 0;
  return 0;
}

int writer_loop() {
  DoubleBufferState& s = ring();
  int held[kMaxDoubleBufferSegments];
  int count = 0;
  const int threshold = ring_threshold(s.segment_count);
  for (;;) {
    if (s.stop_requested) return kEndedBySignal;
    QueueMessage m;
    if (system_calls.msgrcv(s.queue_id, &m, kMessageBytes, kTypeFilled, 0) < 0) {
      if (errno == EINTR) continue;
      return kQueueGone;
    }
    if (m.kind == kKindRequest) {
      if (int status = write_held(held, &count); status != 0) return status;
      carry_out(m);
      continue;
    }
    if (m.kind != kKindFilled || m.segment < 0 || m.segment >= s.segment_count) continue;
    held[count++] = m.segment;
    if (count >= threshold || s.words->byte_counts[m.segment].load() == 0) {
      if (int status = write_held(held, &count); status != 0) return status;
    }
  }
}

ssize_t timed_device_read(char* data, std::size_t count) {
  ArchiveDevice& d = archive_device;
  AlarmLimit limit(transfer_time_limit(d.io_timeout, count) * 1000);
  ssize_t got = device_operations.read(d.descriptor, data, count);
  if (got < 0 && limit.expired()) errno = ETIMEDOUT;
  return got;
}

// Fills one segment; false when the volume ended (its error number in
// `error`, 0 at the end of the data).
bool fill_segment(int index, int* error) {
  DoubleBufferState& s = ring();
  unsigned long bytes = 0;
  bool more = true;
  while (bytes < s.segment_bytes) {
    errno = 0;
    std::size_t want = std::min(s.transfer_bytes, s.segment_bytes - bytes);
    ssize_t got = timed_device_read(s.segments[index] + bytes, want);
    if (got < 0 && errno == EINTR && !s.stop_requested) continue;
    if (got <= 0) {
      *error = got < 0 ? errno : 0;
      more = false;
      break;
    }
    bytes += static_cast<unsigned long>(got);
  }
  if (bytes > 0) {
    s.words->byte_counts[index] = static_cast<std::int32_t>(bytes);
    if (!send_message(kTypeFilled, kKindFilled, index)) return false;
  }
  return more;
}

// After its last segment a reader keeps the queue (and the data on it)
// until the main process removes it, answering requests meanwhile.
void wait_for_queue_removal() {
  DoubleBufferState& s = ring();
  for (;;) {
    QueueMessage m;
    if (system_calls.msgrcv(s.queue_id, &m, kMessageBytes, kTypeEmpty, 0) < 0) {
      if (errno == EINTR && !s.stop_requested) continue;
      return;
    }
    if (m.kind == kKindRequest) carry_out(m);
  }
}

int reader_loop() {
  DoubleBufferState& s = ring();
  for (;;) {
    if (s.stop_requested) return kEndedBySignal;
    QueueMessage m;
    if (system_calls.msgrcv(s.queue_id, &m, kMessageBytes, kTypeEmpty, 0) < 0) {
      if (errno == EINTR) continue;
      return kQueueGone;
    }
    if (m.kind == kKindRequest) {
      carry_out(m);
      continue;
    }
    if (m.kind != kKindEmpty || m.segment < 0 || m.segment >= s.segment_count) continue;
    int error = 0;
    if (fill_segment(m.segment, &error)) continue;
    s.words->error_number = error;
    if (!send_message(kTypeFilled, kKindFinished, 0, 0, 0, error)) return kQueueGone;
    wait_for_queue_removal();
    return kReadFailed;
  }
}

[[noreturn]] void run_device_process() {
  DoubleBufferState& s = ring();
  s.device_process = true;
  s.active = false;
  s.device_pid = 0;
  s.interrupts_kept = 0;
  run_state().interrupt_watch = device_keeps_interrupts;
  install_run_finisher(finish_device_process);
  install_device_handler(kParentGoneSignal, parent_gone);
  // Asked before the check: a parent that died in between is caught by it.
  system_calls.prctl(PR_SET_PDEATHSIG, kParentGoneSignal);
  if (system_calls.getppid() != s.parent_pid) parent_gone(0);
  note_starting_counts();
  report_message(164);
  install_device_handler(SIGCHLD, SIG_DFL);
  install_device_handler(SIGSEGV, device_memory_fault);
  for (int signal_number : {SIGTERM, SIGQUIT, SIGINT}) install_device_handler(signal_number, device_terminal_signal);
  int status = s.writing ? writer_loop() : reader_loop();
  s.words->status = status;
  // A writer whose main process went away mid-archive closes what it wrote.
  if (s.writing && archive_device.descriptor >= 0) close_volume();
  finish_run();
}

// --- Main process ------------------------------------------------------------

// SIGCHLD: the device process is reaped and its status recorded; the queue
// goes with it, so that a wait for a message ends at once.
void device_process_changed(int) {
  int saved = errno;
  DoubleBufferState& s = ring();
  if (s.device_pid > 0 && !s.child_reaped) {
    int status = 0;
    if (system_calls.waitpid(s.device_pid, &status, WNOHANG) == s.device_pid) {
      s.child_status = status;
      s.child_reaped = 1;
      remove_queue();
    }
  }
  errno = saved;
}

void watch_device_process() {
  struct sigaction action{};
  action.sa_handler = device_process_changed;
  sigemptyset(&action.sa_mask);
  // Other slow calls go on; message-queue calls end with EINTR regardless.
  action.sa_flags = SA_RESTART;
  system_calls.sigaction(SIGCHLD, &action, &ring().saved_child_action);
}

void stop_watching_device_process() { system_calls.sigaction(SIGCHLD, &ring().saved_child_action, nullptr); }

// The queue failed under the main process: the device process has ended
// (by itself, or killed) or cannot be reached.  The run ends.
[[noreturn]] void device_process_lost(bool sending) {
  DoubleBufferState& s = ring();
  int error = errno;
  device_process_changed(0);
  if (s.words != nullptr && s.words->statistics[kStatExitFlag].load() != 0) {
    int status = s.words->status.load();
    if (status == kQueueGone || status == kNoCopyBuffer) report_message(104, status);
    finish_run();
  }
  if (s.child_reaped) {
    report_message(103, static_cast<unsigned>(s.child_status));
    finish_run();
  }
  errno = error;
  if (sending) report_message(126);
  else report_message(127);
  finish_run();
}

void receive_in_main(long type, QueueMessage* m) {
  for (;;) {
    device_process_changed(0);
    if (system_calls.msgrcv(ring().queue_id, m, kMessageBytes, type, 0) >= 0) return;
    if (errno != EINTR) device_process_lost(false);
  }
}

void send_in_main(long type, std::int32_t kind, std::int32_t segment, std::int32_t operation = 0,
                  std::int32_t argument = 0) {
  if (!send_message(type, kind, segment, operation, argument)) device_process_lost(true);
}

void announce_filled() {
  DoubleBufferState& s = ring();
  s.words->byte_counts[s.in_hand] = static_cast<std::int32_t>(s.in_hand_bytes);
  send_in_main(kTypeFilled, kKindFilled, s.in_hand);
  s.in_hand = -1;
  s.in_hand_bytes = 0;
}

void take_empty_segment() {
  DoubleBufferState& s = ring();
  while (s.in_hand < 0) {
    QueueMessage m;
    receive_in_main(kTypeEmpty, &m);
    if (m.kind == kKindEmpty && m.segment >= 0 && m.segment < s.segment_count) {
      s.in_hand = m.segment;
      s.in_hand_bytes = 0;
    }
  }
}

// Filled segments are collected until half the ring is filled, a segment of
// 0 bytes comes or the reader has finished.
void collect_filled_segments() {
  DoubleBufferState& s = ring();
  const int threshold = ring_threshold(s.segment_count);
  while (s.filled_count < threshold && !s.device_finished) {
    QueueMessage m;
    receive_in_main(kTypeFilled, &m);
    if (m.kind == kKindFinished) {
      s.device_finished = true;
      s.device_error = m.error;
    } else if (m.kind == kKindFilled && m.segment >= 0 && m.segment < s.segment_count) {
      s.filled[(s.filled_first + s.filled_count) % kMaxDoubleBufferSegments] = m.segment;
      ++s.filled_count;
      if (s.words->byte_counts[m.segment].load() == 0) break;
    }
  }
}

bool take_filled_segment() {
  DoubleBufferState& s = ring();
  if (s.filled_count == 0) collect_filled_segments();
  if (s.filled_count == 0) return false;
  s.in_hand = s.filled[s.filled_first];
  s.filled_first = (s.filled_first + 1) % kMaxDoubleBufferSegments;
  --s.filled_count;
  s.in_hand_bytes = 0;
  return true;
}

void start_device_process() {
  DoubleBufferState& s = ring();
  ArchiveDevice& d = archive_device;
  s.parent_pid = system_calls.getpid();
  flush_listing();  // lines collected so far are this process's to write
  watch_device_process();
  pid_t pid = system_calls.fork();
  if (pid < 0) {
    report_message(24);
    stop_watching_device_process();
    return;
  }
  if (pid == 0) run_device_process();
  s.device_pid = pid;
  device_process_changed(0);  // it may have ended already
  s.active = true;
  s.interrupts_kept = 0;
  run_state().interrupt_watch = main_keeps_interrupts;
  // The device is the device process's now; a remote connection (numbered
  // from 128) stays open here for the close after it has ended.
  if (d.descriptor >= 0 && d.descriptor < kRemoteDescriptorBase) {
    system_calls.close(d.descriptor);
    d.descriptor = -1;
  }
}

}  // namespace

RingSizes ring_sizes(unsigned long transfer, unsigned long shmmax, unsigned long shmall,
                     unsigned long shmseg, unsigned long largest, long attachable) {
  RingSizes sizes;
  if (transfer == 0) transfer = kDefaultTransfer;
  unsigned long most = std::max(shmmax, transfer);
  unsigned long segment = (most < 1 || largest < 1) ? largest : std::min(most, largest);
  segment = segment / transfer * transfer;
  // A segment smaller than one transfer cannot carry any.
  if (segment == 0) return sizes;
  long count = std::min<long>(static_cast<long>(shmseg), attachable);
  count = std::min<long>(count, static_cast<long>(shmall / segment));
  if (count <= 1) {
    sizes.needed = static_cast<int>(std::max(count, 0L));
    return sizes;
  }
  sizes.segment_bytes = segment;
  sizes.segment_count = static_cast<int>(count - 1);
  return sizes;
}

int ring_threshold(int segment_count) { return std::max(1, segment_count / 2); }

void take_shared_memory_limits() {
  DoubleBufferState& s = ring();
  if (!device_entry.from_table) {
    s.shmmax = 65536;
    s.shmall = 327680;
    s.shmseg = 5;
    return;
  }
  if (device_entry.shmseg != 0) s.shmseg = device_entry.shmseg;
  if (device_entry.shmmax != 0) s.shmmax = device_entry.shmmax;
  if (device_entry.shmall != 0) s.shmall = device_entry.shmall;
  else if (device_entry.shmseg != 0 || device_entry.shmmax != 0) s.shmall = s.shmseg * s.shmmax;
}

unsigned long largest_segment() {
  DoubleBufferState& s = ring();
  if (s.largest_segment < 0) s.largest_segment = static_cast<long>(probe_largest_segment());
  return static_cast<unsigned long>(s.largest_segment);
}

int start_double_buffering(bool use, bool writing) {
  DoubleBufferState& s = ring();
  db_teardown();
  if (!use) return 0;
  s.writing = writing;
  s.transfer_bytes = run_state().buffer_size != 0 ? run_state().buffer_size : kDefaultTransfer;
  s.next_block = 0;
  if (make_ring()) start_device_process();
  if (s.active) return 0;
  forget_ring();
  s.given_up = true;
  report_message(85);
  return 1;
}

void start_double_buffering_if_wanted(bool first_open) {
  DoubleBufferState& s = ring();
  ArchiveDevice& d = archive_device;
  if (!run_options().double_buffer || s.given_up || s.device_process || d.stdio_mode) return;
  if (d.reading == first_open) return;  // writing at the first open, reading at every open
  if (start_double_buffering(true, !d.reading) != 0) return;
  if (d.reading && run_state().media_size_known)
    db_request(DeviceRequest::kSetMediaSize, static_cast<long>(run_state().media_size));
}

bool double_buffering_in_use() { return ring().active; }

ssize_t db_write(const char* data, std::size_t n) {
  DoubleBufferState& s = ring();
  s.words->statistics[kStatCompressionSaved] = static_cast<std::int32_t>(run_stats.compression_blocks_saved);
  std::size_t done = 0;
  while (done < n) {
    take_empty_segment();
    std::size_t part = std::min<std::size_t>(n - done, s.segment_bytes - s.in_hand_bytes);
    std::memcpy(s.segments[s.in_hand] + s.in_hand_bytes, data + done, part);
    s.in_hand_bytes += part;
    done += part;
    if (s.in_hand_bytes == s.segment_bytes) announce_filled();
  }
  return static_cast<ssize_t>(n);
}

// Every read after the reader's end returns 0 with its error number, as the
// device itself would go on answering.
ssize_t db_read(char* data, std::size_t n) {
  DoubleBufferState& s = ring();
  std::size_t done = 0;
  while (done < n) {
    if (s.in_hand < 0 && !take_filled_segment()) break;
    unsigned long bytes = static_cast<unsigned long>(s.words->byte_counts[s.in_hand].load());
    std::size_t part = std::min<std::size_t>(n - done, bytes - s.in_hand_bytes);
    std::memcpy(data + done, s.segments[s.in_hand] + s.in_hand_bytes, part);
    s.in_hand_bytes += part;
    done += part;
    if (s.in_hand_bytes >= bytes) {
      send_in_main(kTypeEmpty, kKindEmpty, s.in_hand);
      s.in_hand = -1;
      s.in_hand_bytes = 0;
    }
  }
  errno = done > 0 ? 0 : s.device_error;
  return static_cast<ssize_t>(done);
}

int db_request(DeviceRequest operation, long argument) {
  DoubleBufferState& s = ring();
  if (!s.active) return -1;
  if (s.writing && s.in_hand >= 0 && s.in_hand_bytes > 0) announce_filled();
  flush_listing();  // lines written so far come before those of the request
  send_in_main(s.writing ? kTypeFilled : kTypeEmpty, kKindRequest, 0, static_cast<std::int32_t>(operation),
               static_cast<std::int32_t>(argument));
  s.waiting_for_reply = true;
  QueueMessage reply;
  receive_in_main(kTypeReply, &reply);
  s.waiting_for_reply = false;
  return 0;
}

void db_teardown() {
  DoubleBufferState& s = ring();
  if (s.device_process || (s.device_pid == 0 && s.words == nullptr && s.queue_id < 0)) return;
  s.stopping = true;
  s.active = false;
  remove_queue();
  if (s.device_pid > 0) {
    {
      AlarmLimit limit(kStopWaitMilliseconds);
      while (!s.child_reaped) {
        int status = 0;
        pid_t got = system_calls.waitpid(s.device_pid, &status, 0);
        if (got == s.device_pid) {
          s.child_status = status;
          s.child_reaped = 1;
        } else if (got < 0 && errno == EINTR && !limit.expired()) {
          continue;
        } else {
          if (got < 0 && errno != ECHILD && errno != EINTR) report_message(137);
          break;
        }
      }
    }
    if (!s.child_reaped) terminate_child(s.device_pid);
    stop_watching_device_process();
  }
  if (s.words != nullptr && s.words->statistics[kStatExitFlag].load() != 0) {
    const SharedWord* stats = s.words->statistics;
    run_stats.blocks_read += stats[kStatBlocksRead].load();
    run_stats.blocks_written += stats[kStatBlocksWritten].load();
    run_stats.read_soft_errors += stats[kStatReadSoftErrors].load();
    run_stats.read_hard_errors += stats[kStatReadHardErrors].load();
    run_stats.write_soft_errors += stats[kStatWriteSoftErrors].load();
    run_stats.write_hard_errors += stats[kStatWriteHardErrors].load();
    run_stats.checksum_errors += stats[kStatChecksumErrors].load();
    run_stats.warning_count += stats[kStatWarnings].load();
    run_stats.error_count += stats[kStatErrors].load();
    s.device_exit_code = std::max<int>(s.device_exit_code, stats[kStatExitCode].load());
  }
  forget_ring();
}

int double_buffer_exit_code() { return ring().device_exit_code; }

bool device_process_keeps_interrupts() {
  DoubleBufferState& s = ring();
  return s.active && s.words != nullptr && (s.words->command_running.load() & kDeviceKeepsInterrupts) != 0;
}

}  // namespace vor
