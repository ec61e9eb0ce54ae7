// The table of modes the run driver runs, and the double buffering that this
// build does not have.
//
// The reading modes read the archive through the archive device: each one
// opens it, runs its pass over the blocks and ends the volume.  Creation and
// the estimate are called directly (archive_creation.h).
#pragma once

namespace vor {

// --- Modes ------------------------------------------------------------------

void run_inspect();
void run_table_of_contents();
void run_extract();
void run_difference();
void show_header_information();

// --- Double buffering -------------------------------------------------------

// This build has no double buffering: set-up refuses -D with a warning and the
// run goes on with single buffering.
inline constexpr bool kDoubleBufferingBuilt = false;

// Largest shared-memory segment usable for double buffering, 0 when none.
unsigned long largest_shared_memory_segment();
bool double_buffering_active();
// Adds the double-buffer child's read counts to this process's statistics.
void collect_double_buffer_statistics();
// Tells the double-buffer child to stop and releases its resources.
void stop_double_buffering();

}  // namespace vor
