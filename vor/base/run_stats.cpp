/*
 * Keeps the run's counters in the one RunStats and prints them. count_file sorts each file read or
 * written into regular and other. note_compression keeps the lowest and highest percent saved and
 * the byte totals. print_summary writes the execution summary through put_text and end_line, with
 * compression lines only when the run compresses and a difference count only when it compares.
 * Computing the average may scale the stored totals down in place.
 */
#include "vor/base/run_stats.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "vor/base/local_time.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"

namespace vor {

RunStats run_stats;

// Only S_IFREG counts as regular; directories, links, devices, FIFOs and any other type count as
// other.
mode_t count_file(mode_t mode, bool read) {
  mode_t type = mode & S_IFMT;
  bool regular = type == S_IFREG;
  if (read) ++(regular ? run_stats.files_read_regular : run_stats.files_read_other);
  else ++(regular ? run_stats.files_written_regular : run_stats.files_written_other);
  return type;
}

int compression_percent(unsigned long file_size, unsigned long compressed_size) {
  // An empty file gives 0 whatever its compressed size.
  if (file_size == 0) return 0;
  // 64-bit arithmetic: dividing first (to keep a 32-bit product) would round
  // every large file's figure to a multiple of 100.
  long long saved = 100 - static_cast<long long>(compressed_size * 100ULL / file_size);
  // Example: 1000 bytes into 250 gives 250*100/1000 = 25 and so 75 saved; into 1200 gives -20. A
  // figure below INT_MIN, from a tiny file that grew hugely, is held at INT_MIN.
  return static_cast<int>(saved < INT_MIN ? INT_MIN : saved);
}

void note_compression(unsigned long file_size, unsigned long compressed_size) {
  int percent = compression_percent(file_size, compressed_size);
  // 0 counts as unset, so a file that did not shrink leaves the minimum open.
  if (!(run_stats.min_compression > 0 && run_stats.min_compression < percent))
    run_stats.min_compression = percent;
  // The maximum starts at 0, so a run in which every file grew leaves it at 0.
  if (percent > run_stats.max_compression) run_stats.max_compression = percent;
  run_stats.total_uncompressed += file_size;
  run_stats.total_compressed += compressed_size;
}

namespace {

long average_compression() {
  if (run_stats.total_uncompressed == 0) return 0;
  // Once the compressed total passes 16777216 bytes, both totals are divided by 256 in run_stats
  // itself, so the smaller figures stay for the rest of the run; 4000000000 and 1000000000 become
  // 15625000 and 3906250, still giving 75.
  if (run_stats.total_compressed > 16777216ul) {
    run_stats.total_uncompressed >>= 8;
    run_stats.total_compressed >>= 8;
  }
  // The shift can bring a small uncompressed total to 0 while the compressed total was large, so
  // the division is guarded again.
  if (run_stats.total_uncompressed == 0) return 0;
  // Signed: data that grew gives a negative figure, not a wrapped one.
  return 100 - static_cast<long>(run_stats.total_compressed * 100ULL / run_stats.total_uncompressed);
}

}  // namespace

void print_summary() {
  // Computed before any line is written, so a rescaling of the totals happens once per summary.
  long average = average_compression();
  const RunStats& s = run_stats;
  end_line();
  put_text("**** %s: execution summary ****\n", run_options().invocation_name);
  end_line();
  DateText started, completed;
  format_date_text(run_options().start_time, &started);
  format_date_text(time(nullptr), &completed);
  put_text("Started:\t\t%s", started.text);
  end_line();
  put_text("Completed:\t\t%s", completed.text);
  end_line();
  put_text("Archive id:\t\t%s", run_state().archive_id);
  end_line();
  put_text("Messages:\t\t%d warnings,  %d errors", s.warning_count, s.error_count);
  end_line();
  // Each block is 2 Kb, so doubling the block count gives the Kb figure.
  put_text("Archive I/O:\t\t%ld blocks (%ldKb) written", s.blocks_written, s.blocks_written * 2);
  end_line();
  put_text("Archive I/O:\t\t%ld blocks (%ldKb) read", s.blocks_read, s.blocks_read * 2);
  end_line();
  put_text("Files written:\t\t%ld files (%ld regular, %ld other)",
           s.files_written_regular + s.files_written_other, s.files_written_regular,
           s.files_written_other);
  end_line();
  put_text("Files read:\t\t%ld files (%ld regular, %ld other)",
           s.files_read_regular + s.files_read_other, s.files_read_regular, s.files_read_other);
  end_line();
  put_text("Write errors:\t\t%d soft,  %d hard", s.write_soft_errors, s.write_hard_errors);
  end_line();
  put_text("Read errors:\t\t%d soft,  %d hard", s.read_soft_errors, s.read_hard_errors);
  end_line();
  put_text("Checksum errors:\t%d", s.checksum_errors);
  end_line();
  // Compression lines appear only when -S or -Z set a bit in the run's compression state.
  if (run_state().compression != 0) {
    put_text("Min Compression:\t%d%%", s.min_compression);
    end_line();
    put_text("Avg Compression:\t%ld%%", average);
    end_line();
    put_text("Max Compression:\t%d%%", s.max_compression);
    end_line();
    put_text("Max Compressed Size:\t%ld bytes", s.max_compressed_size);
    end_line();
    put_text("Compression Overflows:\t%d", s.compression_overflows);
    end_line();
  }
  // The difference count appears only when the run compares.
  if (run_options().diff_level > 0) {
    put_text("Difference count:\t%d", s.difference_count);
    end_line();
  }
}

}  // namespace vor
