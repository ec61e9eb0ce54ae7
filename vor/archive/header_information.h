// Header information: the archive header's fields as name and value lines
// (-g, and the inspection pass at verbosity 3 or more), printed at most once
// per run, and the header-information pass itself, which with -g given twice
// shows the archive catalog instead.
//
// The fields of later volumes stop after "msize_blks"; the first volume also
// shows serial number, device, user, group, system, writer and command line.
// When the block shown is not an archive header those values are empty.
// This module remembers the write count of the block shown: invoked as
// "writecnt", vor exits with it.
#pragma once

#include "vor/format/archive_scan.h"
#include "vor/format/block_reader.h"

namespace vor {

/// Prints the information of `block` (an archive header, or whatever block
/// came first) unless it was printed before in this run.  `with_banner` puts
/// "**** archive header info ****" before and "**** end info ****" after.
void print_header_information(const char* block, bool with_banner);

/// The header-information pass over `source`: reads the archive header and
/// prints its information (-g once, or "writecnt"), or with -g twice shows
/// the archive catalog (warnings 236 or 237 when there is none to show).
void run_header_information_pass(BlockSource& source);

/// Shows the catalog carried by the first file of `scan` (-g twice).
void show_archive_catalog(ArchiveScan& scan);

/// The write count of the volume whose header was read (0 before).
int header_write_count();

/// Forgets what was printed and read (tests run several passes).
void reset_header_information();

}  // namespace vor
