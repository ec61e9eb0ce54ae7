// Archives of a chosen content for the end-to-end tests, composed in memory
// with vor's own block routines, as the creation of vor lays them out: the
// archive header, each file's header and data blocks, the end block.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

struct ComposedFile {
  std::string path{};
  unsigned mode = 0100644;
  std::string data{};      // contents (the compressed bytes for a compressed file)
  std::string link_name{}; // symbolic link target or hard-link original
  unsigned uid = 0;
  unsigned gid = 0;
  time_t mtime = 1600000000;
  unsigned long flags = 0;     // file flags of the header
  unsigned long size = 0;      // file size before compression (compressed files)
  unsigned major = 0, minor = 0;  // device numbers
};

// The bytes of an archive holding `files`.
std::string compose_archive(const std::vector<ComposedFile>& files);

// Writes an archive holding `files` (none: an empty archive) to `path`,
// filled up to whole buffers of 20480 bytes.
void write_archive(const std::string& path, const std::vector<ComposedFile>& files = {});

// Flips one byte inside the data of block `block` of the archive at `path`.
void damage_block(const std::string& path, long block);

}  // namespace testsupport
