// The table of modes the run driver runs, and what the run's finish needs of
// double buffering.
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

// Largest shared-memory segment usable for double buffering, 0 when none.
unsigned long largest_shared_memory_segment();
bool double_buffering_active();
// Stops the double-buffer child and adds its counts to this process's
// statistics.
void collect_double_buffer_statistics();
// Releases what is left of double buffering (nothing once collected).
void stop_double_buffering();
// The highest exit code a double-buffer child ended with (0 without one).
int double_buffer_child_exit_code();

}  // namespace vor
