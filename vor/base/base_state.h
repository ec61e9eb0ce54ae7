// Resetting the process-wide state the bottom layer owns: the run
// configuration, statistics and global parameters, the reporting state and
// the media-change dialogue.  For test fixtures and fuzz targets, which run
// many runs in one process; the device layer's reset_process_state() chains
// to it and resets the state of the layers up to the device as well.
#pragma once

namespace vor {

// Everything the bottom layer holds back to the state a fresh process starts
// in: RunConfig, RunStats and GlobalParams defaulted (no environment read),
// the listing flushed, the interaction devices closed and the reporting and
// media-change state cleared.  The system-call table is a seam that fixtures
// install and restore themselves; it is left as it is.
void reset_base_state();

}  // namespace vor
