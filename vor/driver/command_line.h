// The command line of vor: the mode and option letters, their arguments and
// the operands, turned into RunConfig fields.
//
// parse_options() scans the arguments once with getopt over the one option
// string; it records what was given and applies -I at once.  The checks that
// depend on more than one option are made afterwards by set-up (run_setup.h).
#pragma once

#include <string>

namespace vor {

// Mode letters followed by the option letters; ':' marks an argument.
inline constexpr const char* kModeLetters = "cdeghitx";
inline constexpr const char* kOptionLetters = "#:Aab:BCDEf:FGI:jlL:mn:N:o:OpP:Q:RS:r:s:T:u:U:vVwXYZ";

// Scans argv; ends the run with the usage text on an unknown letter or a
// missing argument, or when there is no argument at all.
void parse_options(int argc, char** argv);

// Applies one -I argument ("b", "q,path", "r,path", "l,path").
void apply_io_redirect(const std::string& argument);

// The usage text, as one listing line.
void print_usage();

}  // namespace vor
