/*
 * Resets every process-wide record in order, base state first, so tests and fuzz runs start from a
 * fresh process.
 */
#include "vor/device/process_state.h"

#include "vor/base/base_state.h"
#include "vor/device/archive_device.h"
#include "vor/device/device_keywords.h"
#include "vor/format/block_reader.h"
#include "vor/select/file_selection.h"

namespace vor {

void reset_process_state() {
  reset_base_state();
  reset_reading_state();
  reset_selected_names();
  reset_archive_device();
  reset_device_keywords();
}

}  // namespace vor
