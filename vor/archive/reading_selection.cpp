/*
 * Gives each archived file of a pass a verdict: skip it, handle it or end the scan.
 * SelectedFileStep::select runs the selection test first, then the name match with an always-true
 * test, then translation. select_archived_file can defer the selection test into the match, and it
 * hands over unmatched files too.
 */
#include "vor/archive/reading_selection.h"

#include "vor/select/file_selection.h"
#include "vor/select/path_translation.h"
#include "vor/device/raw_partitions.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

// Results of the name match.
constexpr int kNamed = 2;
constexpr int kBelowNamed = 3;
constexpr int kNothingMore = 5;

// True when no raw partitions were chosen, so met names alone can end the scan.
bool every_raw_partition_met() {
  for (const RawPartition& partition : chosen_raw_partitions())
    if (!partition.met) return false;
  return true;
}

}  // namespace

StepVerdict SelectedFileStep::select(FileRecord& record) {
  const char mode = run_state().current_mode;
  if (!run_options().file_list_from_stdin) {
    SelectionOutcome outcome = select_file(selection_candidate(record), mode);
    if (!outcome.selected) {
      record.skip_reason = outcome.skip_reason;
      report_skip_reason(record.path, outcome.skip_reason);
      return StepVerdict::kSkip;
    }
  }
  // The selection test has been applied above (or is not applied at all to
  // names from standard input), so the ordered list need not ask again.
  record.match_result = match_selected_name(record.path, [] { return true; });
  // With a raw partition still unmet, the scan goes on even though every name is met.
  if (record.match_result == kNothingMore && every_raw_partition_met()) return StepVerdict::kEndScan;
  if (record.match_result != kNamed && record.match_result != kBelowNamed) return StepVerdict::kSkip;
  return translate_record(record, true) ? StepVerdict::kHandle : StepVerdict::kSkip;
}

bool names_given() {
  // A tree holding a single node and an empty list mean that no names were given.
  return selected_name_tree().node_count() > 1 || !selected_name_list().names().empty();
}

StepVerdict select_archived_file(FileRecord& record, char mode) {
  SelectionCandidate candidate = selection_candidate(record);
  // With the ordered list not descending into named directories, the selection test runs only
  // inside the match.
  bool ordered = run_state().path_ordered_list && !run_state().path_descend_named;
  if (!run_options().file_list_from_stdin && !ordered) {
    SelectionOutcome outcome = select_file(candidate, mode);
    if (!outcome.selected) {
      report_skip_reason(record.path, outcome.skip_reason);
      return StepVerdict::kSkip;
    }
  }
  record.match_result = match_selected_name(record.path, [&] {
    if (run_options().file_list_from_stdin) return true;
    SelectionOutcome outcome = select_file(candidate, mode);
    return outcome.selected;
  });
  if (record.match_result == kNameNothingMore && every_raw_partition_met()) return StepVerdict::kEndScan;
  // Unmatched files are handed over untranslated; only a matched file that fails translation is
  // skipped.
  bool matched = record.match_result != kNameNotMatched && record.match_result != kNameNothingMore;
  if (matched && translation_active() && !translate_record(record, true)) return StepVerdict::kSkip;
  return StepVerdict::kHandle;
}

}  // namespace vor
