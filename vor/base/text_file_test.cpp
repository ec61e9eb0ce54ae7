/*
 * Tests text_file against real files in a temporary directory made fresh for each test. Each test
 * writes at most the one file "file", which TearDown removes along with the directory. TearDown
 * also restores the real system-call table, so a fake set in one test does not reach the next.
 */
#include "vor/base/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "vor/base/system_calls.h"

namespace vor {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/vortext.XXXXXX";
    dir_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    system_calls = real_system_calls();
    unlink((dir_ + "/file").c_str());
    rmdir(dir_.c_str());
  }
  std::string write(const std::string& contents) {
    std::ofstream(dir_ + "/file", std::ios::binary) << contents;
    return dir_ + "/file";
  }
  std::string dir_;
};

TEST_F(TextFileTest, AFileIsReadWhole) {
  // 10000 bytes take three 4096-byte reads, so the loop must append several chunks.
  std::string big(10000, 'x');
  big += "\nend";
  std::string contents;
  EXPECT_TRUE(read_text_file(write(big), &contents));
  EXPECT_EQ(contents, big);
}

TEST_F(TextFileTest, MissingFilesDirectoriesAndReadErrorsAreUnreadable) {
  std::string contents;
  EXPECT_FALSE(read_text_file(dir_ + "/none", &contents));
  // Opening a directory read-only succeeds, so this case fails at the read instead.
  EXPECT_FALSE(read_text_file(dir_, &contents));
  std::string path = write("abc");
  // A lambda without captures converts to the table's function pointer; from here every read fails
  // with EIO.
  system_calls.read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(read_text_file(path, &contents));
}

TEST_F(TextFileTest, LinesComeInPiecesOfTheBuffer) {
  struct LinesCase {
    std::string contents;
    std::size_t buffer;
    std::vector<std::string> lines;
  };
  // A line that exactly fills the piece leaves its line end to the next piece, which makes an
  // extra empty line; "ab\n" fits with its line end and gives one line.
  const LinesCase cases[] = {
      {"", 8, {}},
      {"a\nb", 8, {"a", "b"}},
      {"a\n\nb\n", 8, {"a", "", "b"}},
      {"abcdefghij\n", 4, {"abc", "def", "ghi", "j"}},
      {"abc\n", 4, {"abc", ""}},
      {"ab\n", 4, {"ab"}},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(buffered_lines(c.contents, c.buffer), c.lines) << c.contents;
}

}  // namespace
}  // namespace vor
