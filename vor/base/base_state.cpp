/*
 * Puts the bottom layer's globals back to defaults by assigning fresh objects, then chains to the
 * reporting and media-change resets.
 */
#include "vor/base/base_state.h"

#include "vor/base/global_params.h"
#include "vor/base/media_change.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"

namespace vor {

void reset_base_state() {
  run_config = RunConfig{};
  run_stats = RunStats{};
  global_params = GlobalParams{};
  reset_reporting_state();
  reset_media_change_state();
}

}  // namespace vor
