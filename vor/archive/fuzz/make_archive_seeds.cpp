// Writes the seed archives of the archive fuzz targets' corpora into the
// directories named on the command line: small valid archives of every file
// type, compressed members, hard links, long names, names with ".." and
// absolute names, hard links leading out of the tree, and an archive whose
// middle block is damaged.  Composed by the same builder as the unit tests.
//
//   make_archive_seeds vor/archive/fuzz/archive_scan_corpus \
//                      vor/archive/fuzz/archive_extraction_corpus
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "vor/format/test_archive.h"
#include "vor/compress/lzw_test_support.h"

namespace {

using vor::TestFile;

// Member modification times. kNew is the larger, so members stamped with it are newer than those
// stamped with kOld, and the second "h" of hard-link-out.vor is ten seconds newer still.
constexpr time_t kOld = 946684800;
constexpr time_t kNew = 1262304000;

// Appends numbered lines until the text holds at least `size` bytes, then cuts it to exactly
// `size`, so the last line may stop partway. The first lines are 19 bytes each, so text_of(20) is
// the first line plus the "l" of the second.
std::string text_of(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the seed\n";
  text.resize(size);
  return text;
}

// The member's stored data is the LZW output, so its length no longer gives the plain size. That
// size is set separately in uncompressed_size, next to kFlagCompressed.
TestFile compressed(const std::string& path, const std::string& plain) {
  TestFile file{path, 0100644, vor::lzw_test::compress_in_memory(plain, 16).bytes, "", vor::kFlagCompressed, kOld};
  file.uncompressed_size = plain.size();
  return file;
}

// Runs the run reset before each build, as the unit tests do, so no seed carries state left by the
// archive built before it.
std::string archive_of(const std::vector<TestFile>& files) {
  vor::reset_run_for_test();
  return vor::ArchiveBuilder::with_files(files).bytes();
}

// An archive of several files whose second file's header block is damaged.
std::string damaged_in_the_middle() {
  // Block 0 is the archive header, 1 is "d", 2 is "d/a" and 3 is the header of "d/b". The 2500
  // bytes of d/b and then "d/c" follow it, so intact blocks lie on both sides of the damaged one.
  std::string bytes = archive_of({{"d", 040755, "", "", 0, kOld},
                                  {"d/a", 0100644, "first\n", "", 0, kOld},
                                  {"d/b", 0100644, text_of(2500), "", 0, kOld},
                                  {"d/c", 0100644, "last\n", "", 0, kOld}});
  // Flips bits of one byte, 100 bytes into block 3, and leaves every other block as built.
  bytes[3 * vor::kBlockSize + 100] ^= 0x55;
  return bytes;
}

// Each pair is a corpus file name and its archive bytes. every-type.vor holds a directory, regular
// files, a hard link whose link name is an earlier member, a relative symbolic link, a fifo, a
// character device with its device number, and a setuid file with 1 and 1 in its last two fields.
std::vector<std::pair<std::string, std::string>> seeds() {
  // In hard-link-out.vor the name "h" comes first as a link entry and then as a regular file. In
  // link-then-file.vor a symbolic link to ".." is followed by a path through it, and a fifo is
  // followed by a regular file of the same name. Either way, extraction meets an existing entry at
  // each second name.
  return {
      {"every-type.vor",
       archive_of({{"top", 040755, "", "", 0, kOld},
                   {"top/big", 0100644, text_of(5000), "", 0, kOld},
                   {"top/small", 0100600, "small\n", "", 0, kOld},
                   {"top/hard", 0100600, "", "top/small", 0, kOld},
                   {"top/symlink", 0120777, "", "small", 0, kOld},
                   {"top/fifo", 010644, "", "", 0, kOld},
                   {"top/null", 020666, "", "", 0, kOld, 0, 0, makedev(1, 3)},
                   {"top/setuid", 0104755, "#!/bin/sh\n", "", 0, kOld, 1, 1}})},
      {"compressed.vor", archive_of({{"z", 040755, "", "", 0, kOld},
                                     compressed("z/text", text_of(6000)),
                                     compressed("z/short", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
                                     {"z/plain", 0100644, "plain\n", "", 0, kOld}})},
      {"long-names.vor", archive_of({{std::string(120, 'd'), 040755, "", "", 0, kOld},
                                     {std::string(120, 'd') + "/" + std::string(200, 'n'), 0100644, "x", "", 0, kOld},
                                     {"l", 0120777, "", std::string(700, 't'), 0, kOld}})},
      {"dot-dot.vor", archive_of({{"../outside/secret", 0100644, "overwritten\n", "", 0, kNew},
                                  {"a/../../outside/new", 0100644, "made\n", "", 0, kNew},
                                  {"..", 040777, "", "", 0, kNew},
                                  {"../dir", 040777, "", "", 0, kNew}})},
      {"absolute.vor", archive_of({{"/", 040755, "", "", 0, kOld},
                                   {"/abs", 040755, "", "", 0, kOld},
                                   {"/abs/file", 0100644, "absolute\n", "", 0, kOld},
                                   {"//abs/twice", 0100644, "two slashes\n", "", 0, kOld}})},
      {"hard-link-out.vor", archive_of({{"h", 0106777, "", "../outside/secret", 0, kNew},
                                        {"h", 0100644, "written through the link\n", "", 0, kNew + 10},
                                        {"g", 0100644, "", "/abs/file", 0, kNew}})},
      {"link-then-file.vor", archive_of({{"s", 0120777, "", "..", 0, kOld},
                                         {"s/outside/secret", 0100644, "through a link\n", "", 0, kNew},
                                         {"f", 010644, "", "", 0, kOld},
                                         {"f", 0100644, "replaces the fifo\n", "", 0, kNew}})},
      {"damaged-middle.vor", damaged_in_the_middle()},
  };
}

}  // namespace

// Writes every seed into each directory named. The directories must already exist, since
// std::ofstream does not create them.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_archive_seeds DIRECTORY...\n");
    return 1;
  }
  // The same bytes go to every directory, so all the corpora named receive identical seeds.
  for (const auto& [name, bytes] : seeds()) {
    for (int i = 1; i < argc; ++i) {
      std::string path = std::string(argv[i]) + "/" + name;
      std::ofstream out(path, std::ios::binary);
      out << bytes;
      // Checked after writing, so a failed open and a failed write both end here. The run stops at
      // the first failure and leaves the files written before it.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
