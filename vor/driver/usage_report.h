// The usage text's companion: the -h configuration report, which shows the
// help file and one labelled line for each important setting of the run.
#pragma once

#include <string>

namespace vor {

// The -h report, as listing lines; sets current_mode to 'h'.
void print_config_report();

}  // namespace vor
