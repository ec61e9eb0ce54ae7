// End-to-end tests of the reading modes on every kind of archive device: a
// plain file, standard input ("-"), /dev/stdin on a pipe and a named FIFO
// all list and inspect alike; the buffer size the probe chooses for a
// listing; an archive file read with a larger buffer than it was written
// with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive_files.h"
#include "vor_test.h"

namespace {

using testsupport::ComposedFile;
using testsupport::RunRequest;
using testsupport::RunResult;

enum class Source { kFile, kDash, kDevStdin, kFifo };

const char* source_name(Source source) {
  switch (source) {
    case Source::kFile: return "file";
    case Source::kDash: return "-";
    case Source::kDevStdin: return "/dev/stdin";
    case Source::kFifo: return "fifo";
  }
  return "";
}

// Opens the FIFO for writing once a reader has it open; -1 after 10 s.
int open_fifo_for_writing(const std::string& path) {
  for (int tries = 0; tries < 1000; ++tries) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Writes `bytes` in pieces of 3000 bytes, so that the reader gets buffers in
// parts.
void feed_in_pieces(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t wrote = write(fd, bytes.data() + at, std::min<std::size_t>(3000, bytes.size() - at));
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);
}

class VorReadingDeviceTest : public testsupport::VorTest {
 protected:
  // A reader that stops early (-g) leaves the FIFO's writer with EPIPE.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  static std::vector<ComposedFile> files() {
    return {{"top", 0040755}, {"top/data", 0100644, std::string(9000, 'd')}, {"top/note", 0100644, "note\n"}};
  }

  // Runs vor with `flags` on the archive delivered by `source`.
  RunResult run_on(Source source, const std::string& flags) {
    std::string bytes = testsupport::read_file(archive()).value_or("");
    RunRequest r = vor_request({flags, "-f"});
    switch (source) {
      case Source::kFile:
        r.args.push_back(archive());
        return testsupport::run_program(r);
      case Source::kDash:
      case Source::kDevStdin:
        r.args.push_back(source == Source::kDash ? "-" : "/dev/stdin");
        r.stdin_text = bytes;
        return testsupport::run_program(r);
      case Source::kFifo:
        break;
    }
    const std::string fifo = dir_.file("fifo");
    unlink(fifo.c_str());
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    r.args.push_back(fifo);
    std::thread writer([&] {
      int fd = open_fifo_for_writing(fifo);
      if (fd >= 0) feed_in_pieces(fd, bytes);
    });
    RunResult result = testsupport::run_program(r);
    writer.join();
    return result;
  }
};

TEST_F(VorReadingDeviceTest, EveryKindOfDeviceListsAndInspectsAlike) {
  testsupport::write_archive(archive(), files());
  for (Source source : {Source::kFile, Source::kDash, Source::kDevStdin, Source::kFifo}) {
    RunResult listed = run_on(source, "-t");
    EXPECT_EQ(listed.exit_code, 0) << source_name(source) << listed.err;
    EXPECT_EQ(listed.err, "") << source_name(source);
    EXPECT_EQ(listed.out, "top\ntop/data\ntop/note\n") << source_name(source);

    RunResult inspected = run_on(source, "-ivv");
    EXPECT_EQ(inspected.exit_code, 0) << source_name(source) << inspected.err;
    EXPECT_EQ(without_run_information(inspected.out),
              "i   2k of   4k [1] top\n"
              "i  14k of  18k [1] top/data\n"
              "i   2k of  20k [1] top/note\n")
        << source_name(source);
  }
}

TEST_F(VorReadingDeviceTest, DamagedBlockIsFoundOnEveryKindOfDevice) {
  testsupport::write_archive(archive(), files());
  testsupport::damage_block(archive(), 3);  // first data block of top/data
  for (Source source : {Source::kFile, Source::kDevStdin, Source::kFifo}) {
    RunResult r = run_on(source, "-i");
    EXPECT_EQ(r.exit_code, 1) << source_name(source);
    EXPECT_EQ(r.err, "vor: [W033] \"top/data\": warning - 1 block checksum errors\n") << source_name(source);
  }
}

// The listing reads a seekable archive (a plain file, or a device whose
// entry gives "seek") one block at a time, unless -b or -p says otherwise; a
// tape-like device (no "seek" in its entry) keeps its buffer size.
TEST_F(VorReadingDeviceTest, ProbeChoosesSingleBlocksForASeekableArchive) {
  testsupport::write_archive(archive(), files());
  struct Case {
    std::vector<std::string> options;
    std::string table_entry;  // keywords of the archive's entry, none: no entry
    std::string buffer_line;
  };
  const Case cases[] = {
      {{}, "", "buffer size = 2k bytes"},
      {{"-s", "1m"}, "", "buffer size = 2k bytes"},
      {{"-p"}, "", "buffer size = 20k bytes"},
      {{"-s", "1m", "-p"}, "", "buffer size = 20k bytes"},
      {{"-s", "1m", "-b", "10k"}, "", "buffer size = 10k bytes"},
      {{}, "size=1m seek=2048", "buffer size = 2k bytes"},
      {{}, "size=1m", "buffer size = 20k bytes"},
      {{}, "seek=2048", "buffer size = 2k bytes"},
      {{}, "seek=2048 bufsize=10k", "buffer size = 2k bytes"},
      {{}, "bufsize=10k", "buffer size = 20k bytes"},
  };
  for (const Case& c : cases) {
    std::string table = dir_.file("table");
    testsupport::write_file(table, c.table_entry.empty() ? "# none\n" : archive() + " " + c.table_entry + "\n");
    std::vector<std::string> args{"-tvv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-f", archive()});
    RunResult r = run_vor(args, {{"VORTAB", table}});
    std::string label = c.table_entry;
    for (const std::string& o : c.options) label += " " + o;
    EXPECT_EQ(r.exit_code, 0) << label << r.err;
    EXPECT_EQ(testsupport::split_lines(r.out).at(0), c.buffer_line) << label;
    EXPECT_EQ(testsupport::split_lines(without_run_information(r.out)).size(), 3u) << label << r.out;
  }
}

// -g reads the first block alone from a seekable archive (the summary
// counts the blocks read); with -b, or from a FIFO, it reads a buffer.
TEST_F(VorReadingDeviceTest, HeaderInformationReadsTheFirstBlockAlone) {
  testsupport::write_archive(archive(), files());
  struct Case {
    std::vector<std::string> options;
    std::string blocks_read;
  };
  const Case cases[] = {
      {{}, "Archive I/O:\t\t1 blocks (2Kb) read"},
      {{"-b", "20k"}, "Archive I/O:\t\t10 blocks (20Kb) read"},
      {{"-b", "4k"}, "Archive I/O:\t\t2 blocks (4Kb) read"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-gV", "-f", archive()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_vor(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines = testsupport::split_lines(r.out);
    ASSERT_GE(lines.size(), 18u) << r.out;
    EXPECT_EQ(lines[0].rfind("label:", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.blocks_read + "\n"), std::string::npos) << r.out;
  }
  RunResult from_fifo = run_on(Source::kFifo, "-gV");
  EXPECT_EQ(from_fifo.exit_code, 0) << from_fifo.err;
  EXPECT_NE(from_fifo.out.find("Archive I/O:\t\t10 blocks (20Kb) read\n"), std::string::npos) << from_fifo.out;
}

// An archive file cut after its header block still shows its information.
TEST_F(VorReadingDeviceTest, HeaderInformationOfAnArchiveCutAfterItsFirstBlock) {
  testsupport::write_archive(archive(), files());
  std::string bytes = testsupport::read_file(archive()).value_or("");
  testsupport::write_file(archive(), bytes.substr(0, 2048));
  RunResult r = run_vor({"-g", "-f", archive()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testsupport::split_lines(r.out).size(), 18u) << r.out;
}

// An archive file that ends inside the buffer being read (here: read with
// -b larger than it was written with) ends there, without read errors.
TEST_F(VorReadingDeviceTest, ArchiveFileEndingInsideTheBufferReadsToItsEnd) {
  testsupport::write_archive(archive(), files());
  for (const char* size : {"40k", "1m"}) {
    RunResult r = run_vor({"-ib", size, "-f", archive()});
    EXPECT_EQ(r.exit_code, 0) << size << r.err;
    EXPECT_EQ(r.err, "") << size;
  }
}


// An archive written with a larger buffer than the reader starts with lists
// whole from every kind of device: a pipe or FIFO cannot be opened again at
// its start, so it keeps the buffer it has instead of taking the archive's.
TEST_F(VorReadingDeviceTest, ArchiveWithAnotherBufferSizeListsFromEveryDevice) {
  const std::string work = dir_.file("work");
  mkdir(work.c_str(), 0755);
  mkdir((work + "/top").c_str(), 0755);
  testsupport::write_file(work + "/top/big", std::string(100000, 'b'));
  testsupport::write_file(work + "/top/note", "note\n");
  RunResult created = run_vor({"-c", "-b", "40k", "-f", archive(), "top"});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  for (Source source : {Source::kFile, Source::kDash, Source::kDevStdin, Source::kFifo}) {
    RunResult listed = run_on(source, "-t");
    EXPECT_EQ(listed.exit_code, 0) << source_name(source) << listed.err;
    EXPECT_EQ(listed.err, "") << source_name(source);
    EXPECT_EQ(testsupport::split_lines(listed.out).size(), 3u) << source_name(source) << listed.out;
  }
}

// An archive whose first block is not its header asks what to do; "R"
// asks for the medium again and reads its start once more.
TEST_F(VorReadingDeviceTest, ReloadAfterMissingHeaderReadsTheMediumAgain) {
  testsupport::write_archive(archive(), files());
  std::string bytes = testsupport::read_file(archive()).value_or("");
  testsupport::write_file(archive(), bytes.substr(2048));
  testsupport::write_file(dir_.file("replies"), "R\n\nC\n");
  testsupport::write_file(dir_.file("queries"), "");
  RunResult r = run_vor({"-I", "q," + dir_.file("queries"), "-I", "r," + dir_.file("replies"), "-t", "-f", archive()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "top\ntop/data\ntop/note\n");
  const std::string missing = "vor: [W047] warning - missing archive header block; starting at volume 1\n";
  EXPECT_EQ(r.err, missing + missing);
  const std::string queries = testsupport::read_file(dir_.file("queries")).value_or("");
  EXPECT_NE(queries.find("load volume 1"), std::string::npos) << queries;
}

}  // namespace
