// The check of the archive name before a run uses it.
//
// Catches what an operator may have typed by mistake where a device was asked:
// "quit" or "exit", names with control characters, a device without a
// device-table entry, an existing directory or file that creation would write
// over, and a new file in a place where archives are not usually made.
#pragma once

#include <string>

namespace vor {

// The name with every unprintable byte shown as a backslash and three octal
// digits.
std::string printable_name(const std::string& name);

// True when the name looks like "quit" or "exit": it starts with "qu" or
// "ex", or consists of the letters q and x only (either case).
bool looks_like_quit_or_exit(const std::string& name);

// True when `name` may be used as the archive; asks the operator where the
// name is doubtful.  `not_in_table` tells that the device table has no entry
// for the name.
bool check_archive_name(const std::string& name, bool not_in_table);

}  // namespace vor
