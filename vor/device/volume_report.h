// What happens at the end of a written or read volume besides the transfer:
// the volume report line, the wait while a rewound device rewinds, and the
// sizing of the scan buffer that read-back checks and the overwrite probe
// read into.
//
// The scan buffer itself and the time of the last open live in
// ArchiveDevice; this module owns only the arithmetic and the messages.
#pragma once

#include <cstddef>
#include <string>

namespace vor {

// Logs "wrote|read N blocks (K KBytes) on volume [v], h:mm:ss, R Kb/sec S"
// for `blocks` transferred on `volume` (from 0) when `show` is set; with
// verbosity above 2 the line is also shown.  Blocks that compression saved
// since the previous report count as written.
void report_volume(long blocks, int volume, bool show);

// "h:mm:ss" for `seconds`.
std::string elapsed_text(long seconds);

// Seconds since the device was last opened (0 when it never was).
long seconds_since_open();

// Kilobytes per second for `blocks` in `seconds`; 9999 when no second passed.
long kilobyte_rate(long blocks, long seconds);

// Seconds to wait for a rewind after `blocks` blocks on the volume, from the
// entry's rewind times (2 seconds without an entry).
long rewind_seconds(long blocks);

// False for plain files and FIFOs, which have no rewind to wait for.
bool device_rewinds();

// Sleeps while the device rewinds after `blocks` blocks.  Plain files and
// FIFOs do not rewind: no wait for them.
void rewind_wait(long blocks);

// Blocks per read of a scan for buffer size `buffer_bytes` and the entry's
// autoscan buffer size `scan_bytes` (0: no limit).
long scan_block_count(unsigned long buffer_bytes, unsigned long scan_bytes);

// Makes the scan buffer at least one scan read long; false (reported) when
// the memory cannot be had.
bool prepare_scan_buffer();

}  // namespace vor
