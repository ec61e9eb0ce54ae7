// The overwrite decision of extraction: may the archived file replace what
// the disk holds under its name?
//
// In order: nothing on disk, yes; the archive itself, never (warning 209);
// -E, no; -u q, the operator decides; a directory over a file or a file
// over a directory, no (errors 222 and 221); a directory over a directory,
// only with -u d; a type that -u names, yes; otherwise the archived copy
// must be newer than the disk file.  A refusal leaves the skip reason in the
// record.
//
// This module owns the identity of the archive being read, so that
// extraction never writes over it.
#pragma once

#include <string>
#include <vector>

#include "vor/format/file_record.h"

namespace vor {

/// True when the file of `record` may be extracted over what is on disk.
bool overwrite_it(FileRecord& record);

/// Takes note of the archive being read: the device and inode of each of its
/// volume names that is a file or device on this machine, so that no file
/// extracted is written over a volume still to be read.
void note_archive_being_read(const std::vector<std::string>& volumes);

}  // namespace vor
