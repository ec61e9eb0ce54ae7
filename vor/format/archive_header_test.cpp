/*
 * Tests the archive header, label and archive id code, using a fixed uname, a temporary directory
 * for label files and captured diagnostics. Each test starts from reset_run_for_test(), and
 * TearDown restores the real call table and removes the directory. Two tests compare every
 * non-zero byte of a test-mode block with a text fixture, so any change to the layout or the field
 * contents shows up as a difference.
 */
#include "vor/format/archive_header.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/format/test_archive.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// Some texts are longer than a slot, so the cut to the slot size can be seen.
int fixed_uname(struct utsname* names) {
  std::memset(names, 0, sizeof *names);
  std::strcpy(names->sysname, "Linux");
  std::strcpy(names->nodename, "backuphost.example");
  std::strcpy(names->release, "2.2.14");
  std::strcpy(names->version, "#1 Mon Jan 10");
  std::strcpy(names->machine, "i386");
  return 0;
}

int failing_uname(struct utsname*) {
  errno = EPERM;
  return -1;
}

class ArchiveHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_for_test();
    system_calls.uname = fixed_uname;
    char dir_template[] = "/tmp/vorlabel.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place; dir_ copies the result before the array goes out of
    // scope.
    dir_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    // Restoring the whole table undoes any entry that a test replaced.
    system_calls = real_system_calls();
    std::string command = "rm -rf " + dir_;
    (void)std::system(command.c_str());
  }
  std::string write_file(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
  std::string dir_;
};

// The non-zero stretches of a block, one per line: offset, then the bytes
// with C escapes for anything not printable.
std::string nonzero_runs(const char* block) {
  // Zero bytes separate runs and are not printed, so only written fields appear, each with its
  // offset. Backslash and quote are escaped, and other unprintable bytes become \xNN: "A" then a
  // newline at offset 4 gives 4 "A\x0a".
  std::ostringstream out;
  for (std::size_t i = 0; i < kBlockSize;) {
    if (block[i] == '\0') {
      ++i;
      continue;
    }
    out << i << " \"";
    for (; i < kBlockSize && block[i] != '\0'; ++i) {
      unsigned char c = static_cast<unsigned char>(block[i]);
      if (c == '\\' || c == '"') out << '\\' << c;
      else if (c >= ' ' && c <= '~') out << c;
      else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        out << escaped;
      }
    }
    out << "\"\n";
  }
  return out.str();
}

std::string fixture(const std::string& name) {
  // A fixture that cannot be opened reads as empty text, so the comparison fails.
  std::ifstream in(std::string(ARCHIVE_FIXTURE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ArchiveHeaderTest, TestModeArchiveHeaderHasExactlyTheFixtureBytes) {
  run_config.options.quirk['T'] = true;
  run_state().media_size = 1000;
  run_state().label = "weekly";
  BlockBytes block{};
  compose_archive_header(block.data());
  stamp_block(block.data(), 0);
  EXPECT_EQ(nonzero_runs(block.data()), fixture("test_mode_archive_header.txt"));
}

TEST_F(ArchiveHeaderTest, TestModeFileHeaderHasExactlyTheFixtureBytes) {
  run_config.options.quirk['T'] = true;
  FileRecord record;
  record.path = "home/user/notes.txt";
  FileStatus& s = record.status;
  s.mode = 0100644;
  s.inode = 1234;
  s.device = 0x801;
  s.nlink = 1;
  s.uid = 1000;
  s.gid = 100;
  s.size = 6;
  s.atime = 0x38000000;
  s.mtime = 0x37000000;
  s.ctime = 0x37000001;
  s.fs_marks = 0x21;
  record.file_number = 1;
  form_names(record);
  settle_stored_size(record);
  store_small_file_data(record, "hello\n", 6);
  BlockBytes block{};
  compose_file_header(block.data(), record, 1);
  stamp_block(block.data(), 0);
  EXPECT_EQ(nonzero_runs(block.data()), fixture("test_mode_file_header.txt"));
}

TEST_F(ArchiveHeaderTest, ArchiveHeaderCarriesTheRunsIdentity) {
  // Without quirk T, the header carries the uid, gid, archive path and command line that
  // reset_run_for_test() leaves in the run.
  run_state().label = "L1";
  BlockBytes block{};
  compose_archive_header(block.data());
  EXPECT_TRUE(has_magic(block.data(), kArchiveHeaderMagic));
  EXPECT_EQ(read_text(block.data(), kNameField), "");
  EXPECT_EQ(read_hex(block.data(), kUserField), 1000u);
  EXPECT_EQ(read_hex(block.data(), kGroupField), 100u);
  EXPECT_EQ(read_text(block.data(), kDeviceField), "/tmp/archive.vor");
  EXPECT_EQ(read_text(block.data(), kArchiveLabelField), "L1");
  EXPECT_EQ(read_text(block.data(), kCommandLineField), "vor -c -f /tmp/archive.vor .");
  EXPECT_EQ(read_text(block.data(), kSerialNumberField), run_state().archive_id);
  EXPECT_EQ(read_text(block.data(), kBannerField).rfind(kArchiveBanner, 0), 0u);
  const char* expected_slots[] = {"Linux", "backuphost.example", "2.2.14", "#1 Mon Jan 10", "i386"};
  for (int i = 0; i < kSystemSlots; ++i) {
    BlockField slot{kSystemField.offset + i * kSystemSlotSize, kSystemSlotSize};
    // Each uname text is expected cut to its first eight characters, the slot size.
    EXPECT_EQ(read_text(block.data(), slot), std::string(expected_slots[i]).substr(0, 8)) << i;
  }
  // Artime 0x5f000000 and suffix "2345" make up the run's archive id, 5f0000002345.
  EXPECT_EQ(read_hex(block.data(), kArtimeField), 0x5f000000u);
  EXPECT_EQ(std::string(block.data() + kIdSuffixField.offset, 4), "2345");
  EXPECT_EQ(std::string(block.data() + kReleaseField.offset, 12), "   f   1   1");
  EXPECT_EQ(block[789], '\0');
}

TEST_F(ArchiveHeaderTest, UnameFailureIsWarnedAndLeavesTheSystemTextsEmpty) {
  system_calls.uname = failing_uname;
  DiagnosticCapture diagnostics;
  BlockBytes block{};
  compose_archive_header(block.data());
  EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{
                                  "vor: [W052] warning - uname failed: errno = 1, Operation not permitted"});
  // The zero range runs from the first uname slot up to the serial number, so the banner and the
  // command line are left out along with the uname texts.
  EXPECT_TRUE(is_all_zero(block.data() + kSystemField.offset,
                          kSerialNumberField.offset - kSystemField.offset));
  EXPECT_EQ(read_text(block.data(), kDeviceField), "/tmp/archive.vor");
}

TEST_F(ArchiveHeaderTest, LabelComesFromTheTextOrTheFileItNames) {
  std::string file = write_file("label", std::string("Tape\t7\x01 of 9\n") + std::string(80, 'x'));
  std::string unreadable = dir_;  // a directory: readable, but no label can be read from it
  struct Case {
    const char* what;
    std::string argument;
    std::string label;
    std::vector<std::string> messages;
  };
  // The label file begins with "Tape\t7\x01 of 9\n", 13 bytes, followed by x's. The first 63 bytes
  // are those 13 plus 50 x's, and dropping the tab, \x01 and newline leaves "Tape7 of 9" and 50
  // x's. A text with a blank is never opened, and a missing file fails access() with no warning.
  const Case cases[] = {
      {"plain text", "monday", "monday", {}},
      {"text with blanks", "full backup " + file, "full backup " + file, {}},
      {"63 characters", std::string(63, 'a'), std::string(63, 'a'), {}},
      {"64 characters", std::string(64, 'b'), std::string(63, 'b'),
       {"vor: [W053] warning - label \"" + std::string(64, 'b') + "\" too big"}},
      {"label file", file, "Tape7 of 9" + std::string(63 - 13, 'x'), {}},
      {"unreadable label file", unreadable, unreadable,
       {"vor: [W231] warning - problem reading label file: \"" + unreadable + "\""}},
      {"missing file", dir_ + "/none", dir_ + "/none", {}},
  };
  for (const Case& c : cases) {
    // Resetting before each case keeps the cached label and the message counts from carrying over.
    reset_run_for_test();
    DiagnosticCapture diagnostics;
    EXPECT_EQ(label_from_argument(c.argument), c.label) << c.what;
    EXPECT_EQ(diagnostics.lines(), c.messages) << c.what;
  }
}

TEST_F(ArchiveHeaderTest, VolumeLabelIsWorkedOutOnceAndFollowsATypedLabel) {
  // A 70-character label gives 63 characters and one warning 53 over two headers, because
  // volume_label caches it.
  run_state().label = std::string(70, 'v');
  DiagnosticCapture diagnostics;
  BlockBytes block{};
  compose_archive_header(block.data());
  EXPECT_EQ(read_text(block.data(), kArchiveLabelField), std::string(63, 'v'));
  compose_archive_header(block.data());
  EXPECT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_EQ(message_count(53), 1);
  // A changed text, as typed at a media change, is worked out afresh and goes into the data
  // block's slot.
  run_state().label = "typed at the media change";
  BlockBytes data{};
  fill_common_header(data.data(), nullptr, kDataBlockMagic, 9);
  place_label(data.data());
  EXPECT_EQ(label_of(data.data()), "typed at the media change");
  EXPECT_TRUE(has_label_field(data.data()));
}

TEST_F(ArchiveHeaderTest, LabelGoesIntoTheSlotOfEachKindAndIsReadFromRelease14Point2) {
  run_state().label = "VOL-LABEL";
  struct Case {
    const char* magic;
    BlockField slot;
  };
  const Case cases[] = {{kArchiveHeaderMagic, kArchiveLabelField},
                        {kFileHeaderMagic, kFileLabelField},
                        {kDataBlockMagic, kDataLabelField}};
  for (const Case& c : cases) {
    BlockBytes block{};
    fill_common_header(block.data(), nullptr, c.magic, 0);
    place_label(block.data());
    EXPECT_EQ(read_text(block.data(), c.slot), "VOL-LABEL") << c.magic;
    EXPECT_EQ(label_of(block.data()), "VOL-LABEL") << c.magic;
    // Release 14 level 2 still shows the label; level 1 falls below the first labelled release, so
    // "" is returned even though the bytes stay in the slot.
    write_hex(block.data(), kReleaseField, 14);
    write_hex(block.data(), kLevelField, 2);
    EXPECT_EQ(label_of(block.data()), "VOL-LABEL") << c.magic;
    write_hex(block.data(), kLevelField, 1);
    EXPECT_EQ(label_of(block.data()), "") << "release 14.1 has no label";
  }
  BlockBytes end{};
  // An end block has no label slot, so place_label leaves the bytes at the data-label offset zero.
  compose_end_block(end.data(), 5);
  place_label(end.data());
  EXPECT_EQ(label_of(end.data()), "");
  EXPECT_TRUE(is_all_zero(end.data() + kDataLabelField.offset, kDataLabelField.size));
}

TEST_F(ArchiveHeaderTest, ArchiveIdIsArtimeAndSuffixWithBlanksAsZeros) {
  BlockBytes block{};
  write_hex(block.data(), kArtimeField, 0x3a);
  EXPECT_EQ(archive_id_of(block.data()), "0000003a0000");
  write_hex(block.data(), kIdSuffixField, 0x1f);
  EXPECT_EQ(archive_id_of(block.data()), "0000003a001f");
  // Only the pid's low 16 bits are kept: 0x12345 becomes 2345.
  EXPECT_EQ(form_archive_id(0x5f000000, 0x12345), "5f0000002345");
  EXPECT_EQ(form_archive_id(0x3a, 0x1f), "0000003a001f");
}

TEST_F(ArchiveHeaderTest, ArchiveIdWithoutTimeOrProcessIsAnInternalErrorThatEndsTheRun) {
  // EXPECT_EXIT runs the call in a child process, which must exit with code 2 and print the
  // message naming routine archive_id.
  EXPECT_EXIT(form_archive_id(0, 100), ::testing::ExitedWithCode(2),
              "internal bug in routine \"archive_id\"");
  EXPECT_EXIT(form_archive_id(100, 0), ::testing::ExitedWithCode(2),
              "internal bug in routine \"archive_id\"");
}

}  // namespace
}  // namespace vor
