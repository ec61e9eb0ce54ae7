// Set-up of a vor run: identity, execution log, command line, validation,
// buffer and media size, self checks and the list of names to process.
//
// setup_run() fills RunConfig and GlobalParams in a fixed order; any fatal
// problem is reported by number and ends the run through finish_run().
#pragma once

#include <string>

namespace vor {

void setup_run(int argc, char** argv);

// Buffer size, media size and their messages (validation step 13), from the
// arguments and the device entry's values.
void settle_buffer_and_media_size(unsigned long entry_bufsize, unsigned long entry_maxbufsize,
                                  unsigned long entry_size);

}  // namespace vor
