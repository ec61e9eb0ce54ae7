#include "vor/format/archive_scan.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "vor/format/archive_header.h"
#include "vor/format/buffer_sizes.h"
#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/base/messages.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

constexpr ByteOrder kForeignOrders[] = {ByteOrder::kPairsSwapped, ByteOrder::kWordsReversed,
                                        ByteOrder::kHalvesSwapped};

bool quirk(char letter) { return run_options().quirk[static_cast<unsigned char>(letter)]; }

// The operator's answer to the missing archive header: one of "QCRS" in
// either case, Q for an empty reply.
char ask_missing_header_choice() {
  return ask_choice("(Q)uit  (C)ontinue  (R)eload  (S)hell", 'Q', "QqCcRrSs");
}

// The buffer size an archive header records: none (0), or whole blocks from
// 2048 bytes to the largest buffer.  Anything else is damage.
bool buffer_size_recorded_soundly(const char* block) {
  unsigned long bufsize = read_hex(block, kBufsizeField);
  return bufsize == 0 || is_sound_buffer_size(bufsize);
}

// The blocks failing their checksum met while the scan looks for the next
// file header.  Each counts as a checksum error of the run at once; a run of
// them is reported together, under the name the first carries, as soon as a
// sound block (or the end of the data) follows, before the device layer may
// end the run at a missing end of the archive.
class DamagedBlocks {
 public:
  void note(const char* block) {
    if (count_ == 0) name_ = read_text(block, kNameField);
    ++count_;
    ++run_stats.checksum_errors;
  }
  void report() {
    if (count_ > 0) report_message(33, name_, count_);
    count_ = 0;
  }

 private:
  std::string name_;
  long count_ = 0;
};

}  // namespace

bool check_block(const char* block, FileRecord& record) {
  if (!chksum_ok(block)) {
    record.flags |= kFlagChecksumError;
    ++record.checksum_errors;
    ++run_stats.checksum_errors;
    ++record.expected_sequence;
    return false;
  }
  long sequence = static_cast<long>(read_hex(block, kSequenceField));
  if (sequence == record.expected_sequence && artime_matches(block, run_state().archive_time)) {
    ++record.expected_sequence;
  } else {
    record.flags |= kFlagSequenceError;
    record.expected_sequence = sequence + 1;
  }
  return true;
}

void report_block_problems(const FileRecord& record) {
  if (record.flags & kFlagChecksumError) report_message(33, record.path, record.checksum_errors);
  if (record.flags & kFlagSequenceError) report_message(10, record.path);
}

HeaderOutcome ArchiveScan::read_archive_header() {
  for (;;) {
    HeaderOutcome outcome = take_first_block();
    if (outcome != HeaderOutcome::kOtherBlock || confirm_missing_header(first_block_.data()))
      return outcome;
  }
}

HeaderOutcome ArchiveScan::take_first_block() {
  long zero_blocks = 0;
  const char* next = nullptr;
  while ((next = reader_.next_block()) != nullptr && is_all_zero(next, kBlockSize)) ++zero_blocks;
  if (zero_blocks > 0) reader_.source().zero_blocks_skipped(zero_blocks);
  if (next == nullptr) {
    report_truncation();
    return HeaderOutcome::kEmpty;
  }
  char* block = reader_.current_block_for_update();
  last_volume_ = static_cast<int>(read_hex(block, kVolumeField));
  bool usable = chksum_ok(block) || detect_byte_order(block);
  std::memcpy(first_block_.data(), block, kBlockSize);
  bool archive_header = has_magic(block, kArchiveHeaderMagic);
  if (!archive_header) reader_.push_back();
  if (!usable) {
    // Any other block comes again to the scan, which counts it there.
    if (archive_header) ++run_stats.checksum_errors;
    report_message(39);
    if (block_checksum(block) != 0) report_message(69);
    return HeaderOutcome::kUnusable;
  }
  if (archive_header && !buffer_size_recorded_soundly(block)) {
    // A damaged archive header: none of its values is taken.
    report_message(39);
    return HeaderOutcome::kUnusable;
  }
  adopt_header_values(block);
  return archive_header ? HeaderOutcome::kArchiveHeader : HeaderOutcome::kOtherBlock;
}

bool ArchiveScan::detect_byte_order(char* block) {
  if (byte_order_tried()) return false;
  for (ByteOrder order : kForeignOrders) {
    std::array<char, kBlockSize> copy;
    std::memcpy(copy.data(), block, kBlockSize);
    rearrange_bytes(order, copy.data(), kBlockSize);
    if (chksum_ok(copy.data()) && magic_ok(copy.data())) {
      settle_byte_order(order);
      std::memcpy(block, copy.data(), kBlockSize);
      return true;
    }
  }
  settle_byte_order(ByteOrder::kNative);
  return false;
}

void ArchiveScan::adopt_header_values(const char* block) {
  const RunOptions& c = run_options();
  run_state().archive_time = static_cast<time_t>(read_hex(block, kArtimeField));
  if (!c.media_size_given) {
    unsigned long blocks = read_hex(block, kMsizeBlocksField);
    if (blocks == 0) blocks = (read_hex(block, kMsizeField) + kBlockSize - 1) / kBlockSize;
    run_state().media_size = blocks;
    run_state().media_size_known = blocks != 0;
  }
  // A first block that is not the archive header may still carry a buffer
  // size; only a sound one is taken.
  unsigned long bufsize = read_hex(block, kBufsizeField);
  if (is_sound_buffer_size(bufsize) && bufsize != run_state().buffer_size &&
      !c.buffer_size_given && !run_state().buffer_size_probed && run_state().archive != "-")
    reader_.source().change_buffer_size(static_cast<unsigned>(bufsize));
  run_state().archive_id = archive_id_of(block);
}

bool ArchiveScan::confirm_missing_header(const char* block) {
  // The header-information pass (-g, or vor invoked as "writecnt") shows
  // whatever block came first.
  bool header_information_pass = run_options().info_level > 0 || run_state().current_mode == 'g';
  if (header_information_pass || quirk('V')) return true;
  report_message(47, static_cast<int>(read_hex(block, kVolumeField)) + 1);
  for (;;) {
    switch (std::toupper(static_cast<unsigned char>(ask_missing_header_choice()))) {
      case 'C':
        return true;
      case 'R':
        if (reader_.source().reload()) {
          reader_.restart();
          return false;
        }
        break;
      case 'S':
        shell_escape();
        break;
      default:
        report_message(201, "[bad_magic]");
        finish_run();
    }
  }
}

void ArchiveScan::report_truncation() { report_message(62, last_volume_ + 1); }

void ArchiveScan::report_lost_synchronization() {
  if (!resynchronizing_ && (!quirk('V') || first_file_handled())) report_message(11);
  resynchronizing_ = true;
}

const char* ArchiveScan::next_file_header() {
  DamagedBlocks damaged;
  for (;;) {
    const char* block = reader_.next_block();
    if (block == nullptr) {
      damaged.report();
      report_truncation();
      return nullptr;
    }
    // A block failing its checksum is neither the end nor a header, whatever
    // its magic says: the archive goes on after it.  Its volume number is not
    // believed either.
    if (!is_all_zero(block, kBlockSize) && !chksum_ok(block)) {
      damaged.note(block);
    } else {
      damaged.report();
      last_volume_ = static_cast<int>(read_hex(block, kVolumeField));
      if (eoablk(block)) {
        reached_end_block_ = true;
        return nullptr;
      }
      if (file_header_test(block) == 1) {
        resynchronizing_ = false;
        return block;
      }
    }
    report_lost_synchronization();
  }
}

void ArchiveScan::scan(FileStep& step) {
  reached_end_block_ = false;
  for (;;) {
    const char* block = next_file_header();
    if (block == nullptr) return;
    std::memcpy(header_.data(), block, kBlockSize);
    FileRecord record;
    record.header_address = reader_.address();
    decode_file_header(block, record);
    // A header naming no file is damaged: the scan looks for the next one.
    if (record.path.empty()) {
      report_lost_synchronization();
      continue;
    }
    check_block(block, record);
    StepVerdict verdict = step.select(record);
    if (verdict == StepVerdict::kEndScan) return;
    if (verdict != StepVerdict::kSkip) {
      step.handle(record, *this);
      note_file_handled();
      report_block_problems(record);
    }
    if (verdict == StepVerdict::kHandleAndStop) return;
    reader_.skip_to(record.header_address + 1 + data_blocks_of(record));
  }
}

const char* ArchiveScan::read_data_block(FileRecord& record) {
  const char* block = reader_.next_block();
  if (block == nullptr) return nullptr;
  if (check_block(block, record)) last_volume_ = static_cast<int>(read_hex(block, kVolumeField));
  return block;
}

}  // namespace vor
