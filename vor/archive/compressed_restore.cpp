// Extraction of compressed file data.  The LZW decompressor is not part of
// this build yet: a compressed file is refused with message 88 rather than
// restored wrongly, and its data blocks are passed over by the scan.
#include "file_data.h"

#include "vor/driver/messages.h"

namespace vor {

long restore_compressed_data(FileRecord& record, int fd, ArchiveScan& scan) {
  (void)fd;
  (void)scan;
  report_message(88, record.path, "no decompressor in this build");
  return -1;
}

}  // namespace vor
