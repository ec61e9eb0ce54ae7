/*
 * Loads the raw-partition table lazily on the first -r choice, parses each line into a
 * RawPartition, and keeps an ordered list of chosen partitions that the table describes and that
 * are character or block devices. The table and the choices share one file-level record, so after
 * release_raw_partition_table the next choice reads the table again.
 */
#include "vor/device/raw_partitions.h"

#include <sys/stat.h>

#include "vor/device/device_keywords.h"
#include "vor/base/global_params.h"
#include "vor/device/table_source.h"
#include "vor/base/size_text.h"
#include "vor/base/messages.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

struct RawTable {
  bool loaded = false;
  bool readable = false;
  std::vector<RawPartition> lines;
  std::vector<RawPartition> chosen;
};
RawTable raw_table;

// loaded is set before the file is opened, so a missing or unreadable table is tried only once
// until release; lines that fail to parse are dropped without a message.
void load_raw_table() {
  raw_table.loaded = true;
  TableSource source;
  source.set_join_continued_lines(false);
  if (!source.open_file(global_params.VORRAW)) return;
  raw_table.readable = true;
  std::string line;
  RawPartition partition;
  while (source.next_line(&line)) {
    if (parse_raw_partition_line(line, &partition)) raw_table.lines.push_back(partition);
  }
}

// When a path appears on several lines, the first one wins.
const RawPartition* described_partition(const std::string& path) {
  for (const RawPartition& p : raw_table.lines) {
    if (p.path == path) return &p;
  }
  return nullptr;
}

bool is_device(const std::string& path) {
  struct stat status{};
  if (system_calls.stat(path.c_str(), &status) != 0) return false;
  return S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
}

}  // namespace

bool parse_raw_partition_line(std::string_view line, RawPartition* partition) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == '#') return false;
  std::vector<std::string_view> words = split_table_words(line.substr(start));
  if (words.size() < 4) return false;
  auto word = [&](std::size_t i) { return std::string(words[i]); };
  RawPartition p;
  p.path = word(0);
  p.block_size = parse_size(word(2), 1);
  // The block size is read first because size and start use it as the unit of "b".
  if (p.block_size == 0) return false;
  p.size = parse_size_with_block(word(1), 1, p.block_size);
  p.start = parse_size_with_block(word(3), 1, p.block_size);
  *partition = p;
  return true;
}

bool choose_raw_partition(const std::string& path) {
  if (!raw_table.loaded) load_raw_table();
  if (!raw_table.readable) {
    report_message(228, global_params.VORRAW);
    return false;
  }
  const RawPartition* described = described_partition(path);
  if (described == nullptr) {
    report_message(229, path);
    return false;
  }
  if (!is_device(path)) {
    report_message(230, path);
    return false;
  }
  // Choosing a path twice still succeeds but adds no second copy, so the list keeps the order in
  // which paths were first given.
  for (const RawPartition& p : raw_table.chosen) {
    if (p.path == path) return true;
  }
  raw_table.chosen.push_back(*described);
  return true;
}

std::vector<RawPartition>& chosen_raw_partitions() { return raw_table.chosen; }

void release_raw_partition_table() { raw_table = RawTable{}; }

}  // namespace vor
