#include "vor/archive/read_pass.h"

#include "vor/format/archive_scan.h"
#include "vor/archive/header_information.h"
#include "vor/base/run_config.h"
#include "vor/device/run_information.h"

namespace vor {

bool run_read_pass(BlockSource& source, SelectedFileStep& step) {
  rewind_selected_names();
  ArchiveScan scan(source);
  HeaderOutcome outcome = scan.read_archive_header();
  if (outcome == HeaderOutcome::kEmpty) return false;
  if (outcome == HeaderOutcome::kArchiveHeader && run_state().current_mode == 'i' &&
      run_options().verbosity >= 3)
    print_header_information(scan.first_block(), true);
  // After creation (-ci) the creation has given the run information.
  if (!run_options().create) report_run_information();
  scan.scan(step);
  // After creation (-ci) the names were the creation's, met by its walk.
  if (!run_options().create) report_unselected_names();
  return true;
}

}  // namespace vor
