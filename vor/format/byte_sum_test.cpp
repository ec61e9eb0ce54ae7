/*
 * Checks that every usable adder, and flipped_byte_sum, match a plain byte-by-byte sum on uniform
 * and random blocks with both flips.
 */
#include "vor/format/byte_sum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vor {
namespace {

// Uniform blocks of 0x00, 0x80, 0xff and 0x7f sit at the edges of the signed and unsigned byte
// ranges; the fixed seed 7 makes the 40 random blocks the same on every run.
std::vector<std::string> sample_blocks() {
  std::vector<std::string> blocks{std::string(2048, '\0'), std::string(2048, '\x80'),
                                  std::string(2048, '\xff'), std::string(2048, '\x7f')};
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    std::string block(2048, '\0');
    for (char& byte : block) byte = static_cast<char>(random());
    blocks.push_back(block);
  }
  return blocks;
}

TEST(ByteSumTest, EveryAdderGivesTheByteByByteSum) {
  std::vector<ByteSumAdder> adders = usable_byte_sum_adders();
  ASSERT_FALSE(adders.empty());
  for (const std::string& block : sample_blocks()) {
    // 0x00 gives the unsigned sum and 0x80 the signed one shifted by 128 per byte.
    for (unsigned char flip : {0x00, 0x80}) {
      unsigned long expected = 0;
      for (char byte : block) expected += static_cast<unsigned char>(byte ^ flip);
      for (std::size_t i = 0; i < adders.size(); ++i)
        EXPECT_EQ(adders[i](block.data(), block.size(), flip), expected) << "adder " << i;
      EXPECT_EQ(flipped_byte_sum(block.data(), block.size(), flip), expected);
      // 64 bytes from offset 32 check a run shorter than a block that starts away from the block's
      // start, against the byte-by-byte adder.
      EXPECT_EQ(flipped_byte_sum(block.data() + 32, 64, flip),
                adders.front()(block.data() + 32, 64, flip)) << "a shorter, unaligned run";
    }
  }
}

}  // namespace
}  // namespace vor
