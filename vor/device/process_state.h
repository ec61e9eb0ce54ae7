// Resetting all process-wide state up to the device layer, the lowest layer
// that reaches every process-wide record (RunConfig, GlobalParams, RunStats,
// DeviceEntry, ArchiveDevice).  For test fixtures and fuzz targets of the
// device layer and above; the layers below use reset_base_state().
#pragma once

namespace vor {

// reset_base_state(), then the block reader's reading state, the selected
// names, the archive device with its volume state and device operations, and
// the device entry's keyword values (the entry keeps its name).
void reset_process_state();

}  // namespace vor
