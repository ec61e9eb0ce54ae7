// Run statistics: what this run of vor did, counted as it goes.
//
// There is exactly one RunStats, `run_stats`, incremented directly by the parts
// that read and write the archive, compress, compare and report.  The counts
// decide the exit code and the message limits, and print_summary() shows them
// at the end of the run (-V, or verbosity above 3).
#pragma once

#include <sys/types.h>

namespace vor {

struct RunStats {
  int warning_count = 0;
  int error_count = 0;
  long blocks_read = 0;
  long blocks_written = 0;
  int read_soft_errors = 0;
  int write_soft_errors = 0;
  int read_hard_errors = 0;
  int write_hard_errors = 0;
  int checksum_errors = 0;
  int min_compression = 0;
  int max_compression = 0;
  long max_compressed_size = 0;
  int compression_overflows = 0;
  long compression_blocks_saved = 0;  // data blocks compressed files did not need
  unsigned long total_uncompressed = 0;
  unsigned long total_compressed = 0;
  long files_read_regular = 0;
  long files_read_other = 0;
  long files_written_regular = 0;
  long files_written_other = 0;
  int difference_count = 0;
};

extern RunStats run_stats;

// Counts one file of type bits `mode` as read from (or written to) the
// archive; returns the type bits.
mode_t count_file(mode_t mode, bool read);

// Records the result of compressing one file.
void note_compression(unsigned long file_size, unsigned long compressed_size);

// Percent saved by compressing `file_size` bytes into `compressed_size`.
int compression_percent(unsigned long file_size, unsigned long compressed_size);

// The execution summary, as listing lines.
void print_summary();

}  // namespace vor
