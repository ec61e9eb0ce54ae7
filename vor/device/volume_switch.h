// Changing volumes: obtaining the medium of a volume, mounting and unmounting
// it, and the checks of a medium before it is written or after its first
// buffer is read.
//
// Device access (block_access.h, transfer_recovery.h) decides when a volume
// is full, ends or fails; switch_media() here obtains the medium for a given
// volume (from the -f list by volume number, from the operator, or from the
// mount commands) and opens it.  Before a medium is written over,
// check_before_overwrite() protects volumes of the current archive, recent
// archives and worn media; after the first buffer of a volume is read,
// check_first_block() makes sure it is the expected volume of the archive.
// A question asked again and again counts toward the limit of rounds of one
// volume change, so an operator's reply file that has ended never loops.
//
// What a run knows about its volume changes is `archive_device.volume_state`
// (VolumeState, archive_device.h).
#pragma once

#include <string>

namespace vor {


// Finishes the current medium and makes volume `volume` current on a new one.
void switch_media(int volume);

// Report line and read-back verification (autoscan.h) of the volume just
// finished, from the device's own record of it: its number, the blocks done
// on it and the archive block it starts with.  The one entry through which
// every finished volume is reported and verified.
void report_and_verify_volume();

// Checks of the first buffer read from a volume.
void check_first_block();

// The operator's choice when the volume found (from 0) is not the one
// expected; `preset` answers instead of the operator when not '\0'.
void handle_bad_volume(int found, char preset);

// Protection of a medium about to be written (runs before the open).
void check_before_overwrite();

// The "qfwrite" warning before the first write of a medium.
void warn_before_write();

// Counts one more round of the volume change in progress; past the limit
// the run ends (196).
void count_medium_round();

// MOUNTCMD before the open of `volume` (from 0): false when the run must end.
bool run_mount_command(int volume);
// UNMOUNTCMD after a close; `location` names the caller in its message.
void run_unmount_command(int location);

// Back to the state at the start of a run (tests).

}  // namespace vor
