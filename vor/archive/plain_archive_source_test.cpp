/*
 * Tests the plain source on a temporary file that SetUp makes and TearDown removes. One test reads
 * and skips within a chunk, past it and beyond the end of a 200000-byte file. One checks warning 2
 * for a missing file, and one lists an archive cut inside a data block.
 */
#include "plain_archive_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "listing_test_support.h"
#include "table_of_contents.h"
#include "vor/driver/output_capture.h"
#include "vor/driver/run_config.h"

namespace vor {
namespace {

class PlainArchiveSourceTest : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    // mkstemp fills in the XXXXXX in place, so name holds the created path.
    char name[] = "/tmp/vorplain.XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path_ = name;
  }
  void TearDown() override {
    unlink(path_.c_str());
    ListingTest::TearDown();
  }
  void write(const std::string& bytes) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  std::string path_;
};

TEST_F(PlainArchiveSourceTest, SkippingPositionsAndStopsAtTheEnd) {
  std::string bytes = filler(200000);
  write(bytes);
  auto source = PlainArchiveSource::open(path_);
  ASSERT_TRUE(source);
  char data[100];
  // This first read fills a 65536-byte chunk, so the 5000-byte skip is served from the buffer.
  ASSERT_EQ(source->read_bytes(data, sizeof data), sizeof data);
  EXPECT_EQ(source->skip_bytes(5000), 5000u);  // inside the chunk read
  ASSERT_EQ(source->read_bytes(data, 10), 10u);
  EXPECT_EQ(std::string(data, 10), bytes.substr(5100, 10));
  EXPECT_EQ(source->skip_bytes(100000), 100000u);  // beyond the chunk
  ASSERT_EQ(source->read_bytes(data, 10), 10u);
  EXPECT_EQ(std::string(data, 10), bytes.substr(105110, 10));
  // From offset 105120 the skip stops at the file's end, returning only the 94880 bytes left.
  EXPECT_EQ(source->skip_bytes(1000000), 200000u - 105120u);
  EXPECT_EQ(source->read_bytes(data, 10), 0u);
  // At the end nothing is buffered and the clamped target equals the position, so 0 bytes are
  // skipped.
  EXPECT_EQ(source->skip_bytes(10), 0u);
}

TEST_F(PlainArchiveSourceTest, MissingArchiveIsWarned) {
  DiagnosticCapture capture;
  EXPECT_FALSE(PlainArchiveSource::open(path_ + ".missing"));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("[W002] \"" + path_ + ".missing\": can't open archive"), std::string::npos);
}

TEST_F(PlainArchiveSourceTest, ListingAnArchiveCutInsideADataBlockStopsAtTheCut) {
  std::string bytes = archive_of({record("a", 0100644, 9000), record("b", 0100644, 9000)},
                                 {filler(9000), filler(9000)});
  // Cut inside the data of "b": its header is listed, then the archive ends.
  write(bytes.substr(0, 9 * 2048 + 100));
  run_config.archive_time = 0;
  DiagnosticCapture capture;
  auto source = PlainArchiveSource::open(path_);
  ASSERT_TRUE(source);
  list_table_of_contents(*source);
  EXPECT_EQ(capture.listing(), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(capture.lines().size(), 1u);
  // Both names are listed, then the cut gives exactly one diagnostic, the premature-end warning.
  EXPECT_NE(capture.lines()[0].find("[W062] warning - premature end of volume 1"), std::string::npos);
}

}  // namespace
}  // namespace vor
