/*
 * Reports the run's settings once, when reading or creating starts. At verbosity 2 or more it
 * prints the buffer and media sizes, and it always logs message 167 with the archive, the buffer
 * size in kilobytes, the media text and the archive id.
 */
#include "vor/device/run_information.h"

#include <string>

#include "vor/base/global_params.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/size_text.h"

namespace vor {

void report_run_information() {
  const RunOptions& c = run_options();
  if (c.verbosity >= 2) {
    put_text("buffer size = %uk bytes", run_state().buffer_size / 1024);
    end_line();
    put_text("media size = %s", media_size_text());
    end_line();
  }
  std::string media = run_state().media_size_known ? format_string("%uK bytes", static_cast<unsigned>(run_state().media_size * 2))
                                         : std::string("<unknown>");
  // The "Op" mark goes into the message only when creating with overwrite protection set.
  bool protecting = run_state().current_mode == 'c' && global_params.OVERWRITEPROTECT;
  report_message(167, run_state().archive, run_state().buffer_size / 1024, media, run_state().archive_id, protecting ? "Op" : "");
}

}  // namespace vor
