// The run information given once when reading or creating starts: buffer and
// media size at verbosity 2 or more, and the execution-log line naming the
// device, the sizes and the archive id.
#pragma once

namespace vor {

void report_run_information();

}  // namespace vor
