// Changing volumes: the state that decides how the next volume is placed and
// the calls device access makes when it needs another medium.
//
// Device access (block_access.h, transfer_recovery.h) decides when a volume
// is full, ends or fails; switch_media() here obtains the medium for a given
// volume and opens it.  For now it runs the operator's media-change dialogue
// and reopens the device; the checks of a loaded volume (overwrite protection, the first-block
// checks, mount and unmount commands) and the read-back verification of a
// finished one join through the functions below.
#pragma once

namespace vor {

struct VolumeState {
  // Positions may be derived from volume number x media size; off after an
  // inferred end of volume, when buffers simply follow one another.
  bool count_positioning = true;
  // The coming volume change follows an inferred end of volume.
  bool end_inferred = false;
};

extern VolumeState volume_state;

// Finishes the current medium and makes volume `volume` current on a new one.
void switch_media(int volume);

// Report line and read-back verification of the volume just finished.
void report_and_verify_volume();

// Checks of the first buffer read from a volume.
void check_first_block();

// Protection of a medium about to be written (runs before the open).
void check_before_overwrite();

// The "qfwrite" warning before the first write of a medium.
void warn_before_write();

// MOUNTCMD before an open: false when the run must end.
bool run_mount_command();
// UNMOUNTCMD after a close.
void run_unmount_command(int location);

// Back to the state at the start of a run (tests).
void reset_volume_state();

}  // namespace vor
