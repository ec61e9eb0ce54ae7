#include "activity_line.h"

#include <sys/stat.h>

#include "block_format.h"
#include "file_header.h"
#include "vor/device/archive_device.h"
#include "vor/driver/local_time.h"
#include "vor/driver/messages.h"
#include "vor/driver/name_cache.h"
#include "vor/driver/run_config.h"

namespace vor {
namespace {

constexpr unsigned long kBigCompressedSize = 21474836;

int local_year(time_t when) {
  struct tm broken{};
  to_local_time(when, &broken);
  return broken.tm_year;
}

bool is_device(unsigned mode) { return S_ISBLK(mode) || S_ISCHR(mode); }

char type_letter(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFBLK: return 'b';
    case S_IFCHR: return 'c';
    case S_IFIFO: return 'p';
    case S_IFDIR: return 'd';
    case S_IFLNK: return 'l';
    case 0x9000: return 'C';
    case S_IFSOCK: return '|';
    default: return '-';
  }
}

char permission_letter(unsigned mode, unsigned special, char special_letter, unsigned bit, char letter) {
  if (special != 0 && (mode & special)) return special_letter;
  return (mode & bit) ? letter : '-';
}

int percent_saved(const FileRecord& r) {
  unsigned long size = static_cast<unsigned long>(r.status.size);
  if (size == 0) return 0;
  if (r.compressed_size > kBigCompressedSize)
    return static_cast<int>(100 - r.compressed_size / size * 100);
  return static_cast<int>(100 - r.compressed_size * 100 / size);
}

void put_long_columns(const FileRecord& r) {
  const FileStatus& s = r.status;
  put_text(" %s", mode_string(s.mode));
  put_text("%4d", static_cast<int>(s.nlink));
  put_text(" %-9.8s", uid_to_name(s.uid));
  put_text("%-9.8s", gid_to_name(s.gid));
  if (is_device(s.mode) && !(r.flags & kFlagRawDevice)) {
    put_text("%3d,%3d", static_cast<int>((s.rdev >> 8) & 0xff), static_cast<int>(s.rdev & 0xff));
  } else if (is_device(s.mode)) {
    put_text("%7d", static_cast<int>(r.stored_size));
  } else {
    bool compressed_listing = run_config.compression != 0 && (r.flags & kFlagCompressed);
    put_text("%7ld", static_cast<long>(compressed_listing ? r.compressed_size : s.size));
  }
  put_text("%s", date_columns(s.mtime));
}

void put_link_notes(const FileRecord& r) {
  if (!r.link_name.empty()) {
    if (S_ISLNK(r.status.mode)) put_text(" symbolic link to %s", r.link_name);
    else put_text(" linked to %s", r.link_name);
  }
  if (r.flags & kFlagRawDevice) put_text(" raw-device archive");
  if ((r.status.fs_marks & 0x41) == 0x41 && (r.flags & kFlagCompressionRequested))
    put_text(" sparse file");
}

}  // namespace

std::string mode_string(unsigned mode) {
  std::string text(10, '-');
  text[0] = type_letter(mode);
  text[1] = permission_letter(mode, 0, 0, 0400, 'r');
  text[2] = permission_letter(mode, 0, 0, 0200, 'w');
  text[3] = permission_letter(mode, 04000, 's', 0100, 'x');
  text[4] = permission_letter(mode, 0, 0, 040, 'r');
  text[5] = permission_letter(mode, 0, 0, 020, 'w');
  text[6] = permission_letter(mode, 02000, 's', 010, 'x');
  text[7] = permission_letter(mode, 0, 0, 04, 'r');
  text[8] = permission_letter(mode, 0, 0, 02, 'w');
  text[9] = permission_letter(mode, 01000, 't', 01, 'x');
  return text;
}

std::string date_columns(time_t when) {
  DateText date;
  format_date_text(when, &date);
  std::string text(date.text);  // "Thu Jan  1 00:00:00 1970"
  if (text.size() < 24) text.resize(24, ' ');
  std::string columns = format_string(" %-6.6s ", text.substr(4, 6));
  if (local_year(when) != local_year(run_config.start_time))
    return columns + format_string(" %4.4s ", text.substr(20, 4));
  return columns + format_string("%5.5s ", text.substr(11, 5));
}

long archive_blocks_of(const FileRecord& r) {
  bool regular = S_ISREG(r.status.mode);
  if (regular && r.link_name.empty()) {
    if (r.flags & kFlagDataInHeader) return 1;
    return static_cast<long>((r.stored_size + kDataBytesPerBlock - 1) / kDataBytesPerBlock) + 1;
  }
  if (r.flags & kFlagRawDevice)
    return static_cast<long>((r.stored_size + kDataBytesPerBlock - 1) / kDataBytesPerBlock) + 1;
  return 1;
}

std::string listed_name(const FileRecord& r) {
  return (r.flags & kFlagCatalog) ? std::string("Archive File List") : r.path;
}

void write_activity_line(const FileRecord& r, long blocks_before) {
  const int verbosity = run_config.verbosity;
  if (verbosity <= 0) return;
  if (verbosity == 1) {
    put_text("%s", listed_name(r));
    end_line();
    return;
  }
  const bool creating = run_config.current_mode == 'c';
  const long blocks = archive_blocks_of(r);
  put_text("%c", run_config.current_mode);
  if (r.flags & kFlagCompressionRequested) put_text(" (%2ld%%)", static_cast<long>(percent_saved(r)));
  char unit = (verbosity >= 5 && (r.flags & kFlagDataInHeader)) ? 'K' : 'k';
  put_text(" %3lu%c", static_cast<unsigned long>(blocks * 2), unit);
  put_text(" of %3lu%c", static_cast<unsigned long>((blocks_before + blocks + (creating ? 1 : 0)) * 2), 'k');
  put_text(" [%d]", archive_device.volume + 1);
  if (verbosity >= 4) put_long_columns(r);
  if (verbosity >= 5) put_text(" %5d", static_cast<int>(r.status.inode));
  put_text(" %s", listed_name(r));
  put_link_notes(r);
  end_line();
}

}  // namespace vor
