// The ten-character mode string of a listing line ("drwxr-xr-x",
// "-rwsr-x--T"): the file type letter and the nine permission letters, with
// the set-user-id, set-group-id and sticky bits shown in the execute places.
#pragma once

#include <string>

namespace vor {

/// The type letter: "b" block device, "c" character device, "p" fifo, "d"
/// directory, "l" symbolic link, "C" contiguous file, "|" socket, "-" else.
char file_type_letter(unsigned mode);

/// Type letter and permissions; each execute place shows "s" (or "t" for
/// the others) when the special bit is set, whatever the execute bit says.
std::string mode_string(unsigned mode);

}  // namespace vor
