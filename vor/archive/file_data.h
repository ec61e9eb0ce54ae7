// Writing an archived file's data to disk during extraction: regular files
// (data in the header, in data blocks, or compressed) and the contents of a
// device archived raw.
//
// Plain data comes 1792 bytes from each data block, the remainder from the
// last; it is gathered into larger writes.  A failed write is error 40 and
// ends the writing (the file keeps what was written); a short write is
// warning 19; a failed close warning 17.  With -j, files of 500001 bytes or
// more show the bytes still to come.
#pragma once

#include <string>

#include "vor/format/archive_scan.h"
#include "vor/format/file_record.h"

namespace vor {

/// Creates `target` (mode 0600, a contiguous file through the file-system
/// layer) and writes the data of `record` into it, then sets the attributes
/// on `target`.  False when the file could not be created.
bool write_file_data(FileRecord& record, const std::string& target, ArchiveScan& scan);

enum class NewFileData { kWritten, kNotCreated, kNameTaken };

/// write_file_data() for a name that is not taken yet: the file is created
/// only when nothing (not even a dangling symbolic link) has that name, and
/// kNameTaken says that something had.
NewFileData write_new_file_data(FileRecord& record, const std::string& target, ArchiveScan& scan);

/// The raw procedure: writes a device's archived contents back onto the
/// device from its raw start, in pieces of its raw chunk size.  A FIFO or a
/// socket of that name is refused (error 16), without waiting for a reader.
void restore_raw_device(FileRecord& record, ArchiveScan& scan);

/// The compressed data of `record` decompressed into `fd`; the number of
/// bytes written, or -1 when it could not be decompressed (reported).
long restore_compressed_data(FileRecord& record, int fd, ArchiveScan& scan);

}  // namespace vor
