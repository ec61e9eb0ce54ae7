// The steps as far as this build has them.  Each area replaces its step here
// with the real one when it joins the program.
#include "vor/driver/run_steps.h"

#include "vor/base/archive_name_check.h"
#include "vor/base/conditional_links.h"
#include "vor/base/messages.h"
#include "vor/base/name_cache.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/archive/archive_creation.h"
#include "vor/select/date_parser.h"
#include "vor/device/device_block_source.h"
#include "vor/archive/extraction.h"
#include "vor/archive/difference_mode.h"
#include "vor/select/file_selection.h"
#include "vor/select/path_translation.h"
#include "vor/archive/header_information.h"
#include "vor/archive/inspection.h"
#include "vor/select/pattern_file.h"
#include "vor/archive/table_of_contents.h"
#include "vor/archive/remove_log.h"
#include "vor/device/archive_device.h"
#include "vor/device/device_entry.h"
#include "vor/device/device_report.h"
#include "vor/device/device_table.h"
#include "vor/device/raw_partitions.h"
#include "vor/device/run_information.h"
#include "vor/device/table_source.h"

namespace vor {

std::string user_name_of(unsigned uid) { return uid_to_name(uid); }

std::string group_name_of(unsigned gid) { return gid_to_name(gid); }

bool uid_of_user(const std::string& name, unsigned* uid) {
  long found = name_to_uid(name);
  if (found < 0) return false;
  *uid = static_cast<unsigned>(found);
  return true;
}

void read_device_table() {
  init_device_table_path();
  find_device_entry(nullptr, false);
}
bool lookup_device(const std::string& name) { return find_device_entry(name.c_str()) != nullptr; }
bool lookup_default_device() { return find_device_entry(nullptr) != nullptr; }
bool device_has_table_entry(const std::string& name) { return device_has_entry(name); }
const char* device_table_name() { return device_table_path().c_str(); }
std::string remote_shell_program() { return device_entry.rmtsh.value_or(""); }
std::string remote_server_program() { return device_entry.rmtsvr.value_or(""); }

bool select_raw_partition(const std::string& name) { return choose_raw_partition(name); }
void release_raw_partitions() { release_raw_partition_table(); }

void load_translation_table(const std::string& path) { load_run_translations(path); }
// A duplicate entry is left as the table has it.
void add_translation(const std::string& from, const std::string& to) { add_run_translation(from, to); }
void remove_translation(const std::string& from, const std::string& to) { remove_run_translation(from, to); }

bool parse_date_text(const std::string& text, time_t* when) { return parse_date(text, run_config.start_time, when); }
bool date_parser_available() { return true; }

bool confirm_archive_name(const std::string& name) {
  return check_archive_name(name, !device_has_table_entry(name));
}
bool confirm_file_action(const std::string& action_word, const std::string& path) {
  return confirm_action(action_word, path);
}

void load_pattern_file() { load_run_patterns(); }

unsigned long largest_shared_memory_segment() { return 0; }

void add_selected_name(const std::string& name) { add_name_to_selection(name); }

void run_catalog_pass() { make_archive_catalog(); }

void run_estimate() { estimate_archive(); }
void run_create() { create_archive(); }
void announce_run_information() { report_run_information(); }
int archive_volume_number() { return archive_device.volume; }
std::string shown_link_value(const std::string& value) { return show_link(value.c_str()); }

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
  run_config.buffer_size = kBlockSize;
  run_config.buffer_size_probed = true;
}

}  // namespace

void run_inspect() {
  if (run_config.create && !device_can_be_inspected_after_creation()) return;
  read_archive(inspect_archive);
}
// The listing reads a seekable archive (a regular file, a device the table
// says can seek) one block at a time, passing over file data by seeking,
// unless -b sets the buffer size.
void run_table_of_contents() {
  if (!run_config.buffer_size_given) read_single_blocks_when_probed();
  read_archive(list_table_of_contents);
}
void run_extract() { read_archive(extract_archive); }
void run_difference() { read_archive(compare_archive); }
void show_header_information() {
  if (!run_config.buffer_size_given) read_single_blocks_when_probed();
  read_archive(run_header_information_pass);
}
void dump_translation_table() { show_translation_table(); }
void dump_device_table() { dump_table_parameters(); }
// dump_error_codes() is the device table's own report (device_report.cpp).

bool double_buffering_active() { return false; }
void collect_double_buffer_statistics() {}
void stop_double_buffering() {}
int leftover_temporary_files() { return leftover_file_count(); }
int volume_write_count() { return header_write_count(); }

}  // namespace vor
