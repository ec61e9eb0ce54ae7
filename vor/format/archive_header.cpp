/*
 * Composes the archive header block and handles the volume label and archive id. The header is
 * built in a zeroed block: the common header first, then identity, label, uname, banner and
 * command-line texts, with fixed texts in place of run-specific values under quirk T. The label is
 * worked out from the -L text once per distinct text and cached. place_label and label_of find the
 * slot from the block's magic.
 */
#include "vor/format/archive_header.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/format/hex_field.h"
#include "vor/base/messages.h"
#include "vor/base/release.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

bool test_mode() { return run_options().quirk[static_cast<unsigned char>('T')]; }

// The label text last worked out and what it stands for.
struct LabelCache {
  // valid starts false, so even an empty label text is worked out on the first call. argument
  // holds the run_state().label text that the cached label came from.
  bool valid = false;
  std::string argument;
  std::string label;
};
LabelCache label_cache;

bool is_printable(char c) { return c >= ' ' && c <= '~'; }

// Reads the first bytes of a label file; false when it cannot be read.
bool read_label_file(const std::string& path, std::string* label) {
  int fd = system_calls.open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  // A single successful read of at most kLongestLabel bytes is taken, and non-printable bytes are
  // then dropped, so the label can be shorter than the file's start.
  char data[kLongestLabel];
  ssize_t got = 0;
  do {
    got = system_calls.read(fd, data, sizeof data);
  } while (got < 0 && errno == EINTR);
  system_calls.close(fd);
  if (got < 0) return false;
  label->clear();
  for (ssize_t i = 0; i < got; ++i)
    if (is_printable(data[i])) label->push_back(data[i]);
  return true;
}

// Where a block of this kind keeps the label, or nullptr for none.
const BlockField* label_slot(const char* block) {
  // The magic decides the slot; any other kind of block, such as an end block, gets no label.
  if (has_magic(block, kArchiveHeaderMagic)) return &kArchiveLabelField;
  if (has_magic(block, kFileHeaderMagic)) return &kFileLabelField;
  if (has_magic(block, kDataBlockMagic)) return &kDataLabelField;
  return nullptr;
}

std::string writer_identification() {
  return std::string(kReleaseText) + " " + std::to_string(kReleaseMajor) + "." +
         std::to_string(kReleaseMinor) + " variant " + kVariantText + " (" + kBuildDateText + ")";
}

// The uname slots, banner and command line; left empty when uname fails.
void write_system_texts(char* block) {
  struct utsname names{};
  // A failed uname is warning 52 and leaves the uname, banner and command-line slots zero, because
  // the block was zeroed beforehand.
  if (system_calls.uname(&names) != 0) {
    report_message(52);
    return;
  }
  const char* fields[kSystemSlots] = {names.sysname, names.nodename, names.release,
                                      names.version, names.machine};
  for (int i = 0; i < kSystemSlots; ++i) {
    BlockField slot{kSystemField.offset + i * kSystemSlotSize, kSystemSlotSize};
    write_text(block, slot, fields[i]);
  }
  write_text(block, kBannerField, std::string(kArchiveBanner) + " archive format 15.1");
  write_text(block, kCommandLineField, test_mode() ? kTestCommandLine : run_options().command_line);
}

// Blanks (and NULs) of an id text become "0".
std::string id_text(std::string text) {
  for (char& c : text)
    if (c == ' ' || c == '\0') c = '0';
  return text;
}

}  // namespace

std::string label_from_argument(const std::string& argument) {
  // Taken as a file name only when the text is non-empty, has no blank and passes access(); a
  // readable directory passes, then fails the read and falls back to the text.
  bool names_file = argument.find(' ') == std::string::npos && !argument.empty() &&
                    system_calls.access(argument.c_str(), R_OK) == 0;
  if (names_file) {
    std::string label;
    if (read_label_file(argument, &label)) return label;
    report_message(231, argument);
  }
  // The fallback text, including an unreadable file's name, is cut with warning 53: a 64-character
  // text keeps its first 63.
  if (argument.size() > kLongestLabel) {
    report_message(53, argument);
    return argument.substr(0, kLongestLabel);
  }
  return argument;
}

const std::string& volume_label() {
  // Worked out again whenever the label text changes, for example when a label is typed at a media
  // change; an empty text gives an empty label with no warning.
  if (!label_cache.valid || label_cache.argument != run_state().label) {
    label_cache.valid = true;
    label_cache.argument = run_state().label;
    label_cache.label = run_state().label.empty() ? "" : label_from_argument(run_state().label);
  }
  return label_cache.label;
}

void place_label(char* block) {
  const BlockField* slot = label_slot(block);
  if (slot != nullptr && !volume_label().empty()) write_text(block, *slot, volume_label());
}

bool has_label_field(const char* block) {
  // Blocks of a release below kFirstLabelledRelease have no label slot, so label_of gives "" even
  // when bytes are present there.
  return label_slot(block) != nullptr && release_level(block) >= kFirstLabelledRelease;
}

std::string label_of(const char* block) {
  return has_label_field(block) ? read_text(block, *label_slot(block)) : "";
}

void compose_archive_header(char* block) {
  std::memset(block, 0, kBlockSize);
  fill_common_header(block, nullptr, kArchiveHeaderMagic, 0);
  bool test = test_mode();
  if (test) write_text(block, kNameField, kTestHeaderName);
  write_hex(block, kUserField, test ? 0 : static_cast<long>(run_options().real_uid));
  write_hex(block, kGroupField, test ? 0 : static_cast<long>(run_options().real_gid));
  write_text(block, kDeviceField, test ? kTestDeviceName : run_state().archive);
  write_text(block, kWriterIdField, test ? kTestWriterId : writer_identification());
  place_label(block);
  write_system_texts(block);
  write_text(block, kSerialNumberField, test ? kTestSerialNumber : run_state().archive_id);
}

std::string archive_id_of(const char* block) {
  std::string id(block + kArtimeField.offset, kArtimeField.size);
  // A NUL first suffix byte means no suffix, and "0000" takes its place: an artime of 0000003a
  // with no suffix gives 0000003a0000.
  if (block[kIdSuffixField.offset] == '\0') id += "0000";
  else id.append(block + kIdSuffixField.offset, kIdSuffixField.size);
  return id_text(id);
}

std::string form_archive_id(time_t when, pid_t pid) {
  // A zero time or pid is internal error 34, and finish_run ends the run.
  if (when == 0 || pid == 0) {
    report_message(34, "archive_id");
    finish_run();
  }
  char text[12];
  // Eight hex digits of time, then four of the pid's low 16 bits: time 0x5f000000 and pid 0x12345
  // give 5f0000002345.
  tohex(text, static_cast<long>(when), 8);
  tohex(text + 8, static_cast<long>(pid & 0xffff), 4);
  return id_text(std::string(text, sizeof text));
}

}  // namespace vor
