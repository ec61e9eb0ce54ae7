// The codec against a real peer: the compress and uncompress programs of
// Debian's ncompress package, which implement the same stream format.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "vor/compress/lzw_test_support.h"

namespace vor {
namespace {

using lzw_test::compress_in_memory;
using lzw_test::decompress_in_memory;

// /usr/bin/uncompress may be gzip's wrapper script; ncompress installs its
// own decoder as uncompress.real.
constexpr const char* kCompress = "/usr/bin/compress";
constexpr const char* kUncompress = "/usr/bin/uncompress.real";

using lzw_test::read_file;
using lzw_test::write_file;

class LzwInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kCompress, X_OK), 0) << "install the ncompress package";
    ASSERT_EQ(access(kUncompress, X_OK), 0) << "install the ncompress package";
    char dir_template[] = "/tmp/vorlzw.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    std::string command = "rm -rf " + dir_;
    (void)std::system(command.c_str());
  }
  // Runs `program args < input` and returns its standard output.
  std::string run_filter(const std::string& program, const std::string& args, const std::string& input) {
    write_file(dir_ + "/in", input);
    std::string command = program + " " + args + " < " + dir_ + "/in > " + dir_ + "/out";
    int status = std::system(command.c_str());
    // compress ends with 2 when the stream is larger than its input.
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2)) << command;
    return read_file(dir_ + "/out");
  }
  std::string dir_;
};

TEST_F(LzwInteropTest, StreamsMatchCompressAndDecodeBothWays) {
  std::size_t count = 0;
  const lzw_test::SampleInput* inputs = lzw_test::sample_inputs(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& input = inputs[i].bytes;
    for (unsigned bits = 12; bits <= 16; ++bits) {
      std::string label = std::string(inputs[i].name) + " at " + std::to_string(bits) + " bits";
      std::string ours = compress_in_memory(input, bits).bytes;
      std::string theirs = run_filter(kCompress, "-c -b" + std::to_string(bits), input);
      EXPECT_TRUE(ours == theirs) << label << ": " << ours.size() << " vs " << theirs.size() << " bytes";
      if (!input.empty()) {
        EXPECT_GT(ours.size(), 3u) << label;
      }
      EXPECT_TRUE(run_filter(kUncompress, "-c", ours) == input) << label << ": uncompress of our stream";
      lzw_test::CodecResult decoded = decompress_in_memory(theirs);
      if (input.empty()) {
        EXPECT_EQ(theirs, ours) << label;
        EXPECT_EQ(decoded.reason, "unexpected EOF") << label;
      } else {
        EXPECT_TRUE(decoded.ok) << label << ": " << decoded.reason;
        EXPECT_TRUE(decoded.bytes == input) << label << ": our decoding of compress's stream";
      }
    }
  }
}

TEST_F(LzwInteropTest, SmallInputsGiveIdenticalStreams) {
  // Byte-for-byte equality shown as hexadecimal, for readable failures.
  const std::string inputs[] = {"", "a", "abc", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                lzw_test::sample_text(3000, 2), lzw_test::random_bytes(2000, 3)};
  for (const std::string& input : inputs) {
    for (unsigned bits = 12; bits <= 16; ++bits) {
      std::string ours = compress_in_memory(input, bits).bytes;
      std::string theirs = run_filter(kCompress, "-c -b" + std::to_string(bits), input);
      EXPECT_EQ(lzw_test::hex_prefix(ours, ours.size()), lzw_test::hex_prefix(theirs, theirs.size()))
          << input.size() << " bytes at " << bits;
    }
  }
}

// The tables are made once, at the first use in the process (ctest runs each
// test in a process of its own): a narrow stream decoded first must not
// leave them too small for the wider streams decoded after it.
TEST_F(LzwInteropTest, NarrowStreamDecodedFirstThenWiderOnes) {
  const std::string input = lzw_test::sample_text(300000, 17) + lzw_test::random_bytes(200000, 18);
  const unsigned widths[] = {12, 16, 13, 15, 12, 14, 16};
  for (unsigned bits : widths) {
    std::string stream = run_filter(kCompress, "-c -b" + std::to_string(bits), input);
    lzw_test::CodecResult decoded = decompress_in_memory(stream);
    EXPECT_TRUE(decoded.ok) << bits << ": " << decoded.reason;
    EXPECT_TRUE(decoded.bytes == input) << bits;
    EXPECT_TRUE(compress_in_memory(input, bits).bytes == stream) << bits;
  }
}

}  // namespace
}  // namespace vor
