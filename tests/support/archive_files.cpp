/*
 * Composes archives for tests by filling vor FileRecords from ComposedFile values and handing them
 * to vor's ArchiveBuilder. When written to disk, an archive is padded with zero bytes to whole run
 * buffers, and one block of a written archive can be corrupted on purpose.
 */
#include "archive_files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "run_program.h"
#include "vor/format/block_format.h"
#include "vor/format/file_record.h"
#include "vor/format/test_archive.h"
#include "vor/base/run_config.h"

namespace testsupport {

std::string compose_archive(const std::vector<ComposedFile>& files) {
  vor::reset_run_for_test();
  vor::ArchiveBuilder builder;
  builder.add_archive_header();
  for (const ComposedFile& file : files) {
    vor::FileRecord record;
    record.path = file.path;
    record.link_name = file.link_name;
    record.status.mode = file.mode;
    record.status.nlink = 1;
    record.status.uid = file.uid;
    record.status.gid = file.gid;
    record.status.mtime = file.mtime;
    record.status.rdev = makedev(file.major, file.minor);
    record.flags = file.flags;
    bool compressed = file.flags & vor::kFlagCompressed;
    // A compressed file's data holds the compressed bytes, so its original size comes from
    // file.size and the data length becomes compressed_size; otherwise the size is simply the data
    // length.
    record.status.size = static_cast<off_t>(compressed ? file.size : file.data.size());
    if (compressed) record.compressed_size = file.data.size();
    builder.add_record(record, file.data);
  }
  builder.add_end();
  return builder.bytes();
}

void write_archive(const std::string& path, const std::vector<ComposedFile>& files) {
  std::string bytes = compose_archive(files);
  // Whole buffers, as creation writes them.
  std::size_t buffer = vor::run_state().buffer_size;
  // Rounds up to a whole number of buffers: with a 20480-byte buffer, 6144 bytes grow to 20480,
  // while exactly 20480 stays 20480.
  bytes.resize((bytes.size() + buffer - 1) / buffer * buffer, '\0');
  write_file(path, bytes);
}

void damage_block(const std::string& path, long block) {
  // A missing file reads as empty, so nothing is flipped and an empty file is written back.
  std::string bytes = read_file(path).value_or("");
  // Offset 1000 lies inside the block; XOR with the nonzero mask 0x5a always changes that byte,
  // and a block beyond the end leaves the bytes unchanged.
  std::size_t at = static_cast<std::size_t>(block) * vor::kBlockSize + 1000;
  if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
  write_file(path, bytes);
}

}  // namespace testsupport
