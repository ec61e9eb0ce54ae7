// Recovery after a failed or short transfer of a whole buffer.
//
// The error numbers of the current device entry classify a failure (the
// medium's first error, write protection, end of media, a full device); from
// them, the attempts made, the media size and the place on the volume,
// recover_transfer() retries the buffer, repositions the device, infers the
// end of the volume and changes the medium (switch_media, volume_switch.h),
// formats the medium, or gives the buffer up and reports it lost, naming the
// files whose data it held.
#pragma once

#include <sys/types.h>

namespace vor {

enum class RecoveryDecision {
  kRetry,      // transfer the buffer again
  kGiveUp,     // the buffer is lost (reported); go on with the next
  kUndecided,  // no rule has decided yet (internal to the recovery)
};

// Decides after a failed or short transfer whether to retry or give up the
// buffer.  `result` is the byte count the transfer returned (or -1), `error`
// its errno.  Never kUndecided.
RecoveryDecision recover_transfer(ssize_t result, int error, bool reading);

}  // namespace vor
