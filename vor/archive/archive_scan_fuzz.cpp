// Fuzz target for the file-header decoder and the scan of whole archives:
// the input is one archive, read the way each reading mode reads it (the
// table of contents and the inspection passes, with their selection, link
// handling and resynchronisation), and once more by a step that reads every
// member's data, decompressing LZW members.
//
// LLVMFuzzerTestOneInput() is the entry a coverage-guided fuzzer calls (built
// so with VOR_LIBFUZZER).  Built as a plain program, main() replays the files
// named on its command line, or, given none, runs a fixed-seed series of
// random and mutated archives.  Any crash, sanitizer report or endless loop
// (the alarm) fails the run.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vor/archive/file_data.h"
#include "vor/archive/inspection.h"
#include "vor/archive/table_of_contents.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"
#include "vor/compress/lzw_modes.h"
#include "vor/format/archive_scan.h"
#include "vor/format/file_header.h"
#include "vor/format/test_archive.h"
#include "vor/select/file_selection.h"

namespace {

int null_fd = -1;

// Never leaves a file step with anything but reads of its data; a compressed
// member is decompressed (into /dev/null) as extraction would.
struct ReadingStep : vor::FileStep {
  void handle(vor::FileRecord& record, vor::ArchiveScan& scan) override {
    std::size_t length = 0;
    if (record.flags & vor::kFlagDataInHeader) vor::small_file_data(scan.file_header(), record, &length);
    if (record.flags & (vor::kFlagCompressed | vor::kFlagCompressedAlternate)) {
      vor::lzw_setmode(vor::LZW_RESTORE);
      vor::restore_compressed_data(record, null_fd, scan);
      return;
    }
    long blocks = std::min(vor::data_blocks_of(record), 64L);
    for (long i = 0; i < blocks && scan.read_data_block(record) != nullptr; ++i) {
    }
  }
};

// The messages and listings of damaged archives are expected: they go nowhere.
ssize_t quiet_write(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return static_cast<ssize_t>(count);
  return ::write(fd, bytes, count);
}

// A fresh run that never asks the operator, as each pass starts.
void reset_run() {
  vor::reset_run_for_test();
  vor::reset_selected_names();
  vor::run_config.options.quirk[static_cast<unsigned char>('V')] = true;
  vor::run_state().archive_time = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vor::system_calls.write = quiet_write;
  null_fd = open("/dev/null", O_WRONLY);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (null_fd < 0) LLVMFuzzerInitialize(nullptr, nullptr);
  reset_run();
  std::string bytes(reinterpret_cast<const char*>(data), size);

  vor::BlockBytes block{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
  vor::FileRecord record;
  vor::decode_file_header(block.data(), record);

  std::vector<std::size_t> chunks = {size % 4093 + 1, 2048, 7};
  vor::MemorySource source(bytes, chunks);
  vor::ArchiveScan scan(source);
  if (scan.read_archive_header() != vor::HeaderOutcome::kEmpty) {
    ReadingStep step;
    scan.scan(step);
  }

  // The passes of -t and -i over the same archive.
  reset_run();
  vor::MemorySource listed(bytes, {2048});
  vor::list_table_of_contents(listed);
  reset_run();
  vor::MemorySource inspected(bytes, {size % 5000 + 1});
  vor::inspect_archive(inspected);
  return 0;
}

#ifndef VOR_LIBFUZZER

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void run_one(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// A valid archive to mutate.
std::string seed_archive() {
  vor::reset_run_for_test();
  std::vector<vor::TestFile> files = {
      {"d", 0040755, "", "", 0},
      {"d/a", 0100644, std::string(3000, 'a'), "", 0},
      {"d/" + std::string(200, 'n'), 0100644, "small", "", 0},
      {"d/l", 0120777, "", std::string(700, 't'), 0},
      {"d/z", 0100644, std::string(100, 'z'), "", vor::kFlagCompressed},
  };
  return vor::ArchiveBuilder::with_files(files).bytes();
}

}  // namespace

int main(int argc, char** argv) {
  alarm(100);  // an endless loop ends the run with SIGALRM
  std::freopen("/dev/null", "w", stderr);
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) run_one(read_file(argv[i]));
    return 0;
  }
  std::mt19937 random(5);
  std::string seed = seed_archive();
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    if (round % 3 == 0) {
      input.resize(random() % (6 * vor::kBlockSize));
      for (char& c : input) c = static_cast<char>(random());
    } else {
      input = seed.substr(0, seed.size() - random() % 3 * 1000);
      int flips = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < flips && !input.empty(); ++i)
        input[random() % input.size()] = static_cast<char>(random());
    }
    run_one(input);
  }
  return 0;
}

#endif  // VOR_LIBFUZZER
