// Opening and closing the archive and its volumes.
//
// open_archive() starts a run's use of the archive device: volume 0, the I/O
// buffer and, when reading, the first buffer.  open_volume() and
// close_volume() open and close the device for one volume under the entry's
// time-out, attempts, pause, reset command and end nulls; end_volume()
// finishes a volume.  A change of buffer size or a reload of the medium
// starts the volume again.
#pragma once

#include <sys/types.h>

namespace vor {

// Opens volume 0 for the run's mode (asking for a medium while that fails),
// allocates the buffer and, when reading, reads the first buffer.
void open_archive();

// Opens the current device for `volume`; false (reported) when it cannot.
bool open_volume(int volume);

// Opens the current device again, read-only, to read back volume `volume`
// just written: never created nor truncated, no mount command, no overwrite
// check; false when it cannot be opened.
bool open_volume_for_read_back(int volume);

// Opens `path` under the device's open time-out, with the entry's attempts
// one second apart; the descriptor, or -1.
int open_device_with_attempts(const char* path, int flags, mode_t mode);

// Closes the current device: reset command, end nulls, close.
void close_volume();

// Flushes the last buffer and finishes the volume: report and verification,
// eject, close, unmount.  Afterwards a device without "norewind" is back at
// its start values.
void end_volume();

// Runs the platform's eject when the entry asks for it.
void eject_medium();

// Asks for the medium of the current volume again and reads it from its
// first block on; false for standard input, which cannot start again.
bool reload_medium();

// Adopts the buffer size an archive being read was written with; a pipe,
// FIFO or socket being read keeps its own.
void change_buffer_size(unsigned bytes);

// The probe before a listing or the header information: true when the
// archive named for the run can be read block by block (a device the table
// marks seekable, or without an entry a regular file), so that a buffer of
// one block serves; never for "-", nor with -p or -D.
bool probe_archive_device();

}  // namespace vor
