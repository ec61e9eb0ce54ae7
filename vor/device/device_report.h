// The -hh and -hhh reports: the global parameters, the keywords of the current
// device entry and the build, and the error-number names.
//
// Each report line is issued as an information line on the listing stream, so
// a header text that ends in a newline is followed by an empty line.
#pragma once

namespace vor {

// -hh: "**** environment variables / global vortab parameters ****", one line
// per global parameter, the keywords of the current entry in table order, and
// the build date and system.
void dump_table_parameters();

// -hhh: "**** error code definitions ****" and one "NAME=value" line per pair.
void dump_error_codes();

}  // namespace vor
