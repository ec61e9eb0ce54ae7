// The listing passes read untrusted archives: cut short anywhere or with
// bytes changed at random, they must neither crash nor list what is not
// there.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vor/format/block_format.h"
#include "vor/archive/header_information.h"
#include "vor/archive/inspection.h"
#include "vor/archive/listing_test_support.h"
#include "vor/archive/table_of_contents.h"
#include "vor/base/run_config.h"

namespace vor {
namespace {

class ListingRobustnessTest : public ListingTest {
 protected:
  // The sample covers a catalog, a directory, a plain file, a symbolic link, a name over 200
  // characters and a raw device, with data for the entries that carry any.
  static std::string sample_archive() {
    FileRecord link = record("d/link", 0120777);
    link.link_name = "f";
    FileRecord catalog = record("catalog", 0100644, 30);
    catalog.flags = kFlagCatalog;
    FileRecord raw = record("d/raw", 0060660);
    raw.flags = kFlagRawDevice;
    return archive_of({catalog, record("d", 0040755), record("d/f", 0100644, 4000), link,
                       record("d/" + std::string(200, 'n'), 0100644, 20), raw},
                      {filler(30), "", filler(4000), "", filler(20), filler(2000)});
  }

  // Runs the three passes over `bytes` with the run's state fresh for each.
  std::vector<std::string> list_all_ways(const std::string& bytes) {
    std::vector<std::string> toc;
    // Pass 0 lists the table of contents, pass 1 inspects, and passes 2 and 3 run the header
    // information pass at info levels 1 and 2.
    for (int pass = 0; pass < 4; ++pass) {
      // Each pass starts from fresh reading and header state, so state left by one pass cannot
      // hide a failure in the next.
      reset_reading_state();
      reset_header_information();
      run_state().archive_time = 0;
      run_config.options.verbosity = 5;
      run_config.options.info_level = pass == 3 ? 2 : 1;
      DiagnosticCapture capture;
      MemorySource source(bytes);
      if (pass == 0) {
        run_state().current_mode = 't';
        list_table_of_contents(source);
        // Only the table-of-contents listing is kept; the other passes only have to finish.
        toc = capture.listing();
      } else if (pass == 1) {
        run_state().current_mode = 'i';
        inspect_archive(source);
      } else {
        run_state().current_mode = 'g';
        run_header_information_pass(source);
      }
    }
    return toc;
  }
};

TEST_F(ListingRobustnessTest, ArchiveCutAnywhereListsAPrefixOfItsFiles) {
  const std::string bytes = sample_archive();
  const std::vector<std::string> whole = list_all_ways(bytes);
  // The run information lines come first, then one line for each of the six records.
  ASSERT_EQ(whole.size(), kRunInformation.size() + 6);
  // The step is 1 when the length is a multiple of kBlockSize and 509 otherwise, so the cut
  // lengths spread through the archive at uneven offsets.
  for (std::size_t length = 0; length <= bytes.size(); length += (length % kBlockSize == 0) ? 1 : 509) {
    std::vector<std::string> cut = list_all_ways(bytes.substr(0, length));
    ASSERT_LE(cut.size(), whole.size()) << length;
    // A cut archive may list fewer lines, but each line it lists must match the whole archive's
    // line at the same place.
    for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i], whole[i]) << length;
  }
}

TEST_F(ListingRobustnessTest, ChangedBytesNeverCrashAPass) {
  const std::string bytes = sample_archive();
  std::mt19937 random(20261212);
  for (int round = 0; round < 150; ++round) {
    std::string mutated = bytes;
    for (int change = 0; change < 40; ++change)
      mutated[random() % mutated.size()] = static_cast<char>(random() & 0xff);
    // Checksums off as well, so that the changed headers are decoded.
    run_config.options.no_checksums = round % 2 == 1;
    std::vector<std::string> listing = list_all_ways(mutated);
    // A damaged archive may not list more lines than it has blocks.
    EXPECT_LE(listing.size(), bytes.size() / kBlockSize) << round;
  }
}

}  // namespace
}  // namespace vor
