// The steps of set-up, of the main sequence and of the finish that belong to
// other areas of vor (name caches, device table, selection, translation,
// double buffering, the modes themselves).
//
// The run driver and set-up call only these functions, so each area connects
// to the run in one place.  Where an area is not part of this build yet, its
// step here does the least that keeps the run correct (a mode that is not
// built does nothing; a device has no table entry).
#pragma once

#include <ctime>
#include <memory>
#include <string>

namespace vor {

class BlockSource;

// --- Set-up ---------------------------------------------------------------

// Name of `uid` from the password file, or its decimal digits.
std::string user_name_of(unsigned uid);
// Name of `gid` from the group file, or its decimal digits.
std::string group_name_of(unsigned gid);
// Reads the password and group files into the name caches (name_cache.h).
void load_user_names();
void load_group_names();
// uid of a user name from the password file; false when unknown.
bool uid_of_user(const std::string& name, unsigned* uid);

// The device table.  read_device_table() takes the table path and reads the
// global parameters of the table quietly; the lookups fill `device_entry`
// (vor/device/device_entry.h), which keeps the defaults when there is no entry.
void read_device_table();
// True when `name` has an entry.
bool lookup_device(const std::string& name);
// True when the table has an entry at all; device_entry.name is its name.
bool lookup_default_device();
// True when the table has an entry for `name`, without changing the current
// entry (the archive-name confirmation asks this).
bool device_has_table_entry(const std::string& name);
const char* device_table_name();
// Remote shell and remote device server programs of the current entry.
std::string remote_shell_program();
std::string remote_server_program();

// -r: the raw-partition description named `name`; false when there is none
// (reported).
bool select_raw_partition(const std::string& name);
void release_raw_partitions();

// -T and -P A.
void load_translation_table(const std::string& path);
void add_translation(const std::string& from, const std::string& to);
// Takes an entry out again (-P A switched off for a pass after creation).
void remove_translation(const std::string& from, const std::string& to);

// The date parser: converts a date text to a time; false when it cannot.
bool parse_date_text(const std::string& text, time_t* when);
// True when the date parser is part of this build (for the self check).
bool date_parser_available();

// Confirms the archive name with the operator; false when refused.
bool confirm_archive_name(const std::string& name);

// -w: confirms one file action ("%s %s: please confirm [y/n/g] ") with the
// operator; false when refused.
bool confirm_file_action(const std::string& action_word, const std::string& path);

// Loads the include/exclude pattern file.
void load_pattern_file();

// Largest shared-memory segment usable for double buffering, 0 when none.
unsigned long largest_shared_memory_segment();

// The names to process: the name tree, or the ordered list with -P F.
void add_selected_name(const std::string& name);

// -G: runs the estimate pass whose listing becomes the archive catalog.
void run_catalog_pass();

// --- Operator -------------------------------------------------------------

// Runs the operator's shell and returns when it ends (the (S)hell choice of

// --- Reading the archive -----------------------------------------------------

// Buffer size, media size and archive id of the run, once, when reading
// starts (verbosity 2 and the execution log).
void announce_run_information();
// Volume of the archive being read or written, counted from 0.
int archive_volume_number();
// A symbolic link's value as listings show it (both targets of a
// conditional link).
std::string shown_link_value(const std::string& value);

// --- Modes ------------------------------------------------------------------

void run_estimate();
void run_create();
void run_inspect();
void run_table_of_contents();
void run_extract();
void run_difference();
void show_header_information();
void dump_translation_table();
void dump_device_table();
void dump_error_codes();

// --- Finish -----------------------------------------------------------------

bool double_buffering_active();
// Adds the double-buffer child's read counts to this process's statistics.
void collect_double_buffer_statistics();
// Tells the double-buffer child to stop and releases its resources.
void stop_double_buffering();
// Temporary files extraction had to leave behind.
int leftover_temporary_files();
// Write count of the volume that was read (exit code of "writecnt").
int volume_write_count();

}  // namespace vor
