// Read-back verification of a written volume ("autoscan").
//
// When a creation has finished a volume, the device is closed, rewound and
// opened again read-only, and the whole volume is read back in chunks of the
// scan buffer (volume_report.h sizes it) through the device operations, so
// local, remote and simulated devices are all verified the same way.  Every
// block must carry a sound checksum, its own archive block number and this
// run's archive time; after the end-of-archive block the rest of its buffer
// is taken unchecked.  The outcome is one line: the scan's blocks, time and
// rate when all was well, else the likely cause.
//
// The scan keeps no state of its own between volumes: everything it needs
// comes in as arguments or from the process-wide device records, so that
// whichever process owns the device can run it.
#pragma once

namespace vor {

// Reads volume `volume` (from 1) back: `blocks` blocks written on it, the
// first of them archive block `first_block`.  Does nothing unless a creation
// wrote the volume to a device of the table that allows a read-back (not
// "-", nor with -A, -d, -i or -F, nor after an interrupt).  Returns the
// archive block number of the first bad block, -1 when none was found or no
// scan was made.  A negative block count, or a volume that starts with a
// block of another archive, ends the run.
long autoscan_volume(int volume, long blocks, long first_block);

}  // namespace vor
