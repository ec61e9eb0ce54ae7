// The dialogue when the next volume must be loaded.
//
// With two or more -f devices the next one is taken without asking, until the
// list is used up; then the operator is asked (and cycling stops for good).
// With MOUNTCMD or UNMOUNTCMD set, the commands do the work and nobody is
// asked.  The operator may continue, type a volume label (creation only),
// name a new device, or quit.  This module owns the label-typed flag.
#pragma once

#include <string>

namespace vor {

// Runs the dialogue for `volume` on `device`; returns the device to use for
// the next volume, or "" to keep `device`.  A device typed by the operator
// also becomes run_state().archive.
std::string media_change(int volume, const std::string& device);

// True once a label was typed at a media change (it is in run_state().label).
bool label_typed_at_media_change();

// True once a media-change dialogue ended the cycling through -f devices.
bool device_cycling_discontinued();

// Starts afresh, as at process start (tests).
void reset_media_change_state();

}  // namespace vor
