// The raw-partition table (file named by VORRAW) and the partitions chosen
// with -r.
//
// A line of the table is four words: device path, size, block size, start
// offset.  Leading blanks and tabs are skipped; lines starting with "#" and
// empty lines are ignored.  The block size is a number (unit letters allowed);
// size and start offset are numbers whose "b" unit is that block size.  The
// table is read once, on first use.  Archive creation reads the chosen
// partitions as files of the given size from the start offset, one block size
// at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vor {

struct RawPartition {
  std::string path;
  std::uint64_t size = 0;        // bytes
  std::uint64_t block_size = 0;  // bytes read at a time, never 0
  std::uint64_t start = 0;       // byte offset of the first byte archived
  bool met = false;              // archive creation has archived it
};

// Reads one table line; false for comments, empty lines, lines of fewer than
// four words and a block size of 0.
bool parse_raw_partition_line(std::string_view line, RawPartition* partition);

// -r: adds the partition described for `path`.  Reports an unreadable table,
// a path the table does not describe, and a path that is neither a character
// nor a block device (which is ignored).  True when the partition was added.
bool choose_raw_partition(const std::string& path);

// The partitions chosen so far, in the order given.
std::vector<RawPartition>& chosen_raw_partitions();

// Forgets the chosen partitions and the table (at the end of the run).
void release_raw_partition_table();

}  // namespace vor
