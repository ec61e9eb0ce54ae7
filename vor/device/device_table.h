// Looking up a device in the device table.
//
// The table is a text of logical lines (table_source.h).  A line starting
// with "#" is a comment; "#+NAME=value" sets a global parameter (only lines
// before the entry looked up take effect, and an environment variable of the
// same name wins); an empty line is skipped.  Every other line is an entry:
// a list of device names separated by "|" (blanks allowed around the bars),
// then the keywords of device_keywords.h.
//
// Each lookup starts from the defaults: every device keyword and every global
// parameter is reset (globals then take the environment), the table is read
// from its source up to the matching entry, and the current `device_entry` is
// filled from it.  After the lookup the format command is settled, minbufsize
// is kept between 2048 and bufsize, and ZBUFSIZE is rounded.
//
// Numbers are 32-bit values and buffer sizes at most 64 MiB: a line whose
// value does not fit is reported as an error in that line ("line %d") and
// the value is not taken.
#pragma once

#include <string>
#include <string_view>

#include "vor/device/device_entry.h"

namespace vor {

// Both keyword tables to their defaults, the environment over the globals.
void reset_table_defaults();

// Looks `name` up (nullptr: the first entry, the default device) and makes
// the result the current entry.  Returns &device_entry when an entry matched,
// nullptr when none did (the current entry then holds the defaults).  With
// `report` false the source problems are not reported (the quiet read at
// start-up).
DeviceEntry* find_device_entry(const char* name, bool report = true);

// True when the table has an entry for `name`.  The answer of the last
// lookup when it was for the same name; otherwise the table is read without
// changing the current entry or the global parameters.
bool device_has_entry(const std::string& name);

// --- The pieces of a lookup, for tests -------------------------------------

// True when `name` is one of the "|"-separated names that start `entry`.
bool entry_lists_name(std::string_view entry, std::string_view name);
// The first name of the entry's list (up to "|" or white space).
std::string_view first_entry_name(std::string_view entry);
// The entry without its name list.
std::string_view entry_keywords(std::string_view entry);

// True when `text` is blanks followed by `name`: the pattern "^[ ]*NAME" that
// selects the global parameter a "#+" line sets.
bool global_assignment_names(std::string_view text, std::string_view name);
// Applies the text after "#+" to the first global parameter it names.
// Returns false when its number value does not fit in 32 bits (the parameter
// keeps its value).
bool apply_global_assignment(std::string_view text);

// The format command of an entry: `fmtcmd` as given (or "format -f %s")
// filled with the entry name; empty when both together exceed 100 characters.
std::string format_command(const std::string& command_template, const std::string& entry_name);

}  // namespace vor
