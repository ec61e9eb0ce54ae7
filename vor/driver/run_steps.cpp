#include "vor/driver/run_steps.h"

#include "vor/base/run_config.h"
#include "vor/device/device_block_source.h"
#include "vor/archive/extraction.h"
#include "vor/archive/difference_mode.h"
#include "vor/archive/header_information.h"
#include "vor/archive/inspection.h"
#include "vor/archive/table_of_contents.h"
#include "vor/device/double_buffer.h"
#include "vor/device/volume_access.h"

namespace vor {

namespace {

// Every reading pass reads the archive through the archive device: its
// table entry, standard input for "-", time-outs and recovery.
void read_archive(void (*pass)(BlockSource&)) {
  open_archive();
  DeviceBlockSource source;
  pass(source);
  end_volume();
}

// A device that can be read block by block is read one block at a time, and
// the buffer size stays so whatever the archive header says.
void read_single_blocks_when_probed() {
  if (!probe_archive_device()) return;
  run_state().buffer_size = kBlockSize;
  run_state().buffer_size_probed = true;
}

}  // namespace

void run_inspect() {
  if (run_options().create && !device_can_be_inspected_after_creation()) return;
  read_archive(inspect_archive);
}
// The listing reads a seekable archive (a regular file, a device the table
// says can seek) one block at a time, passing over file data by seeking,
// unless -b sets the buffer size.
void run_table_of_contents() {
  if (!run_options().buffer_size_given) read_single_blocks_when_probed();
  read_archive(list_table_of_contents);
}
void run_extract() { read_archive(extract_archive); }
void run_difference() { read_archive(compare_archive); }
void show_header_information() {
  if (!run_options().buffer_size_given) read_single_blocks_when_probed();
  read_archive(run_header_information_pass);
}

unsigned long largest_shared_memory_segment() { return largest_segment(); }
bool double_buffering_active() { return double_buffering_in_use(); }
void collect_double_buffer_statistics() { db_teardown(); }
void stop_double_buffering() { db_teardown(); }
int double_buffer_child_exit_code() { return double_buffer_exit_code(); }

}  // namespace vor
