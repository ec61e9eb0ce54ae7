/*
 * Prints an archive header's fields as tab-separated name and value lines, and shows the archive
 * catalog, a file carried first in the archive, by copying it to a temporary file and printing
 * that copy back. run_header_information_pass reads the header through an ArchiveScan and stores
 * its write count. It then prints the header lines unless only the catalog is wanted, reports run
 * information, and at info level 2 or more looks for the catalog. The file-level state holds the
 * printed flag and the write count, so header lines appear at most once until
 * reset_header_information clears them.
 */
#include "vor/archive/header_information.h"

#include <fcntl.h>
#include <cerrno>
#include <string>

#include "vor/format/archive_header.h"
#include "vor/format/block_format.h"
#include "vor/format/file_header.h"
#include "vor/base/global_params.h"
#include "vor/base/access_checks.h"
#include "vor/base/local_time.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"
#include "vor/base/name_cache.h"
#include "vor/device/run_information.h"

namespace vor {
namespace {

// The longest catalog line printed at once; longer lines come in pieces.
constexpr std::size_t kCatalogLineLength = 150;

// printed suppresses every later print in the run; write_count is what header_write_count returns.
struct HeaderInformationState {
  bool printed = false;
  int write_count = 0;
};
HeaderInformationState state;

// An artime of zero gives the fixed test text instead of a formatted date; the test-mode test
// expects this text next to an artime of zeros.
std::string created_text(time_t artime) {
  if (artime == 0) return "Vor Test Time";
  DateText date;
  format_date_text(artime, &date);
  return date.text;
}

// Every value is read from a hex field at its fixed offset in the block, so these lines show
// whatever the block holds, header or not.
void print_common_lines(const char* block) {
  time_t artime = static_cast<time_t>(read_hex(block, kArtimeField));
  put_text("label:\t\t%s", label_of(block));
  end_line();
  put_text("created:\t%s", created_text(artime));
  end_line();
  put_text("artime:\t\t%09ul", static_cast<unsigned long>(artime));
  end_line();
  put_text("archive_id:\t%s", archive_id_of(block));
  end_line();
  // The volume field counts from zero: a stored 2 prints as 3, and only a stored 0 gets the
  // first-volume lines.
  put_text("volume:\t\t%d", static_cast<int>(read_hex(block, kVolumeField)) + 1);
  end_line();
  put_text("writes:\t\t%ld", static_cast<long>(read_hex(block, kWritesField)));
  end_line();
  put_text("release:\t%ld.%ld", static_cast<long>(read_hex(block, kReleaseField)),
           static_cast<long>(read_hex(block, kLevelField)));
  end_line();
  put_text("variant:\t%ld", static_cast<long>(read_hex(block, kVariantField)));
  end_line();
  put_text("bufsize:\t%ld", static_cast<long>(read_hex(block, kBufsizeField)));
  end_line();
  put_text("msize:\t\t%lu", read_hex(block, kMsizeField));
  end_line();
  put_text("msize_blks:\t%lu", read_hex(block, kMsizeBlocksField));
  end_line();
}

// The lines only the first volume's archive header carries; empty values for
// a block of another kind.
void print_first_volume_lines(const char* block) {
  // Without the header magic every value stays empty, so the system line becomes its tab followed
  // by just the four separating spaces.
  bool header = has_magic(block, kArchiveHeaderMagic);
  auto text = [&](BlockField field) { return header ? read_text(block, field) : std::string(); };
  // Ids become names only for a real header; with the run's ids at 0 the tests expect "root".
  std::string user = header ? uid_to_name(static_cast<unsigned>(read_hex(block, kUserField))) : "";
  std::string group = header ? gid_to_name(static_cast<unsigned>(read_hex(block, kGroupField))) : "";
  std::string system[kSystemSlots];
  // Slot i starts i slot sizes past the system field's offset, giving kSystemSlots fixed-width
  // texts side by side.
  for (int i = 0; i < kSystemSlots; ++i)
    system[i] = text(BlockField{kSystemField.offset + i * kSystemSlotSize, kSystemSlotSize});
  put_text("serial_number:\t%s", text(kSerialNumberField));
  end_line();
  put_text("device:\t\t%s", text(kDeviceField));
  end_line();
  put_text("user:\t\t%s", user);
  end_line();
  put_text("group:\t\t%s", group);
  end_line();
  put_text("system:\t\t%s %s %s %s %s", system[0], system[1], system[2], system[3], system[4]);
  end_line();
  put_text("vor:\t\t%s", text(kWriterIdField));
  end_line();
  put_text("command_line:\t%s", text(kCommandLineField));
  end_line();
}

// The first file of the archive, kept when it is the catalog.
class CatalogStep : public FileStep {
 public:
  // The first record gets kHandleAndStop, so handle sees only the archive's first file and the
  // scan ends there. A catalog anywhere else is never found.
  StepVerdict select(FileRecord&) override { return StepVerdict::kHandleAndStop; }
  void handle(FileRecord& record, ArchiveScan& scan) override;
  bool found = false;
  std::string data;
};

void CatalogStep::handle(FileRecord& record, ArchiveScan& scan) {
  // A first file without the catalog flag leaves found false, which the caller turns into warning
  // 237.
  if (!(record.flags & kFlagCatalog)) return;
  found = true;
  // A catalog kept in its file header is copied out in one piece.
  if (record.flags & kFlagDataInHeader) {
    std::size_t length = 0;
    const char* start = small_file_data(scan.file_header(), record, &length);
    data.assign(start, length);
    return;
  }
  // Otherwise the catalog is read one data block at a time. Each block adds at most the bytes
  // still missing from stored_size, so the last block's padding is left out. A block that cannot
  // be read ends the loop with the catalog cut short, but found stays true.
  for (long i = data_blocks_of(record); i > 0; --i) {
    const char* block = scan.read_data_block(record);
    if (block == nullptr) break;
    std::size_t left = record.stored_size - data.size();
    data.append(block + kDataField.offset, std::min(left, kDataBytesPerBlock));
  }
}

// Writes the whole of `data` to `fd`; false when that fails.
bool write_all(int fd, const std::string& data) {
  // Repeats after partial writes and after EINTR. A return of zero counts as failure, so the loop
  // cannot spin.
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t wrote = system_calls.write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A name for the temporary copy of the catalog that no file has yet.
std::string catalog_copy_name(int attempt) {
  // Uses VORTMPDIR when set, else /tmp. The name ends in the pid modulo 100000 as five digits plus
  // the letter 'a' + attempt; pid 1234567 at attempt 2 gives "/tmp/tmp.b34567c".
  std::string dir = global_params.VORTMPDIR.empty() ? "/tmp" : global_params.VORTMPDIR;
  return format_string("%s/tmp.b%05d%c", dir, static_cast<int>(run_options().pid % 100000),
                       static_cast<char>('a' + attempt));
}

// Creates the temporary copy; -1 (and the name tried last) when it cannot.
// A refusal is reported as an extraction reports a file it cannot create:
// a directory the user may not write to, or a file that cannot be opened.
int create_catalog_copy(std::string* path) {
  *path = catalog_copy_name(0);
  // Directory access is checked once, on the first name. A refusal reports 57 and leaves that name
  // in *path for the caller's warning 236.
  if (!check_dir_access(*path, kMayWrite, false)) {
    report_message(57, *path);
    return -1;
  }
  // O_EXCL never opens a file that already exists. EEXIST moves on to the next letter, up to 'z',
  // while any other error stops at once; message 16 names the last name tried.
  for (int attempt = 0; attempt < 26; ++attempt) {
    *path = catalog_copy_name(attempt);
    int fd = system_calls.open(path->c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  report_message(16, *path);
  return -1;
}

// Prints the lines of the file at `fd`, in pieces of at most 150 bytes.
void print_catalog_lines(int fd) {
  std::string line;
  char chunk[4096];
  ssize_t got = 0;
  // Reading continues while data arrives or the read was interrupted; end of file or any other
  // error ends it.
  while ((got = system_calls.read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] != '\n') line.push_back(chunk[i]);
      // The newline itself is not kept. A line is printed at its newline or once it reaches
      // kCatalogLineLength - 1 = 149 bytes, so a 200-byte line prints as pieces of 149 and 51.
      if (chunk[i] == '\n' || line.size() == kCatalogLineLength - 1) {
        put_text("%s", line);
        end_line();
        line.clear();
      }
    }
  }
  // A last line with no newline, such as "last" in the tests, is printed after the loop.
  if (!line.empty()) {
    put_text("%s", line);
    end_line();
  }
}

// Copies the catalog to a new temporary file, closes it, reopens it read-only, prints it, then
// removes the copy. A failed creation gives warning 236 and leaves nothing to remove.
void display_catalog(const std::string& data) {
  std::string path;
  int fd = create_catalog_copy(&path);
  if (fd < 0) {
    report_message(236, path);
    return;
  }
  bool written = write_all(fd, data);
  // A write failure (40) or a close failure (17) leaves the copy unread, which ends in 236 after
  // the copy is removed.
  if (!written) report_message(40, path);
  if (system_calls.close(fd) != 0) {
    report_message(17, path);
    written = false;
  }
  int copy = written ? system_calls.open(path.c_str(), O_RDONLY, 0) : -1;
  if (copy >= 0) {
    print_catalog_lines(copy);
    system_calls.close(copy);
  }
  // The copy is removed whether or not it was read back; the catalog test checks that its
  // temporary directory is empty afterwards.
  system_calls.unlink(path.c_str());
  if (copy < 0) report_message(236, path);
}

}  // namespace

// printed is set before any output, so every later call in the run, for another volume or another
// pass, returns at once. The write count comes from the block actually shown.
void print_header_information(const char* block, bool with_banner) {
  if (state.printed) return;
  state.printed = true;
  state.write_count = static_cast<int>(read_hex(block, kWritesField));
  if (with_banner) {
    put_text("**** archive header info ****");
    end_line();
  }
  print_common_lines(block);
  if (read_hex(block, kVolumeField) == 0) print_first_volume_lines(block);
  if (with_banner) {
    put_text("**** end info ****");
    end_line();
  }
}

void show_archive_catalog(ArchiveScan& scan) {
  CatalogStep step;
  scan.scan(step);
  if (!step.found) {
    report_message(237);
    return;
  }
  display_catalog(step.data);
}

void run_header_information_pass(BlockSource& source) {
  ArchiveScan scan(source);
  HeaderOutcome outcome = scan.read_archive_header();
  // An empty or unusable archive prints nothing and leaves the write count as it was.
  if (outcome == HeaderOutcome::kEmpty || outcome == HeaderOutcome::kUnusable) return;
  // The write count is stored here as well, because at info level 2 with an archive header the
  // header lines are never printed.
  state.write_count = static_cast<int>(read_hex(scan.first_block(), kWritesField));
  bool catalog_wanted = run_options().info_level >= 2;
  // At level 2, a first block that is not an archive header still gets its lines, with empty
  // first-volume values, before the catalog is looked for.
  if (!catalog_wanted || outcome == HeaderOutcome::kOtherBlock)
    print_header_information(scan.first_block(), false);
  report_run_information();
  if (catalog_wanted) show_archive_catalog(scan);
}

int header_write_count() { return state.write_count; }

// Restores printed to false and the write count to 0, so a later pass in the same process prints
// again.
void reset_header_information() { state = HeaderInformationState{}; }

}  // namespace vor
