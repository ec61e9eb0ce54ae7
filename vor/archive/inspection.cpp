/*
 * Reads an archive back without writing anything. InspectionStep chooses the files, counts each
 * one and writes its activity line. For files whose data follows in data blocks, it reads those
 * blocks through the scan, which does the checking. inspect_archive hands the step to
 * run_read_pass.
 */
#include "vor/archive/inspection.h"

#include <sys/stat.h>

#include <string>

#include "vor/archive/activity_line.h"
#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/archive/listing_columns.h"
#include "vor/archive/progress_display.h"
#include "vor/archive/read_pass.h"
#include "vor/device/device_entry.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/run_stats.h"
#include "vor/base/operator_replies.h"

namespace vor {
namespace {

// -j shows the countdown only for files larger than this.
constexpr unsigned long kInspectionProgressThreshold = 500000;
constexpr std::size_t kEraseWidth = 30;

// The block count is stored_size rounded up to whole data blocks, and the first block that cannot
// be read ends the file quietly. The countdown appears only with -j and more than 500000 bytes. It
// drops by a full block, or by whatever remains.
void read_data_blocks(FileRecord& record, ArchiveScan& scan) {
  unsigned long left = record.stored_size;
  ProgressDisplay remaining("Bytes Remaining = ", left,
                            run_options().progress && left > kInspectionProgressThreshold,
                            ProgressDisplay::backspace_eraser(kEraseWidth));
  for (long blocks = (left + kDataBytesPerBlock - 1) / kDataBytesPerBlock; blocks > 0; --blocks) {
    if (scan.read_data_block(record) == nullptr) return;
    left -= left < kDataBytesPerBlock ? left : kDataBytesPerBlock;
    remaining.update(left);
  }
}

}  // namespace

bool inspection_reads_data(const FileRecord& record) {
  bool plain = S_ISREG(record.status.mode) && record.link_name.empty() &&
               !(record.flags & kFlagDataInHeader);
  return plain || is_raw_device_archive(record);
}

StepVerdict InspectionStep::select(FileRecord& record) {
  // Without creation, the reading selection decides. After creation every file is handled, with a
  // fresh "i" confirmation when confirm is on.
  if (!run_options().create) return SelectedFileStep::select(record);
  if (run_state().confirm && !confirm_action("i", record.path)) return StepVerdict::kSkip;
  return StepVerdict::kHandle;
}

void InspectionStep::handle(FileRecord& record, ArchiveScan& scan) {
  count_file(record.status.mode, true);
  write_activity_line(record, record.header_address);
  if (inspection_reads_data(record)) read_data_blocks(record, scan);
}

void inspect_archive(BlockSource& source) {
  InspectionStep step;
  run_read_pass(source, step);
}

bool device_can_be_inspected_after_creation() {
  // finish_run ends the run after error 223; the test sees exit code 2.
  if (!device_entry.has(kDeviceNoRewind)) return true;
  report_message(223);
  finish_run();
}

}  // namespace vor
