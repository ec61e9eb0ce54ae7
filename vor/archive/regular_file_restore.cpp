#include "vor/archive/regular_file_restore.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "vor/archive/file_data.h"
#include "vor/base/access_checks.h"
#include "vor/base/messages.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

constexpr char kTemporarySuffix[] = "DELETE.XXXXXX";
constexpr unsigned long kLimitUnit = 512;   // the file-size limit counts 512-byte blocks
constexpr unsigned long kLimitMargin = 17;  // blocks allowed beyond the file's size

bool limit_known = false;
unsigned long limit_blocks = 0;  // the process's file-size limit, in 512-byte blocks

bool quirk(char letter) { return run_options().quirk[static_cast<unsigned char>(letter)]; }

unsigned long current_limit_blocks() {
  if (!limit_known) {
    struct rlimit limit{};
    system_calls.getrlimit(RLIMIT_FSIZE, &limit);
    limit_blocks = limit.rlim_cur == RLIM_INFINITY ? ~0UL : limit.rlim_cur / kLimitUnit;
    limit_known = true;
  }
  return limit_blocks;
}

bool raise_limit(unsigned long blocks) {
  struct rlimit limit{};
  system_calls.getrlimit(RLIMIT_FSIZE, &limit);
  rlim_t wanted = static_cast<rlim_t>(blocks) * kLimitUnit;
  limit.rlim_cur = wanted;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) limit.rlim_max = wanted;
  if (system_calls.setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit_blocks = blocks;
  return true;
}

std::string directory_prefix(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// A fresh unique name "<prefix>DELETE.XXXXXX" (the file is made empty and
// closed); "" when none could be made.
std::string temporary_name(const std::string& prefix) {
  std::string name = prefix + kTemporarySuffix;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = system_calls.mkstemp(buffer.data());
  if (fd < 0) return {};
  system_calls.close(fd);
  return buffer.data();
}

// Where a busy file is moved aside: its own directory, or for a name in the
// current directory the current directory as an absolute path.
std::string aside_prefix(const std::string& path) {
  if (path.find('/') != std::string::npos) return directory_prefix(path);
  std::vector<char> cwd(4096);
  if (system_calls.getcwd(cwd.data(), cwd.size()) == nullptr) return "./";
  return std::string(cwd.data()) + "/";
}

bool move_aside(const std::string& path, MovedAside& moved_aside) {
  std::string aside = temporary_name(aside_prefix(path));
  if (aside.empty()) return false;
  system_calls.unlink(aside.c_str());
  if (system_calls.link(path.c_str(), aside.c_str()) != 0) return false;
  moved_aside.push_back(aside);
  return system_calls.unlink(path.c_str()) == 0;
}

// Steps c and d: the temporary file takes the file's name.
bool take_name(const std::string& temporary, const std::string& path) {
  if (system_calls.link(temporary.c_str(), path.c_str()) != 0) {
    if (errno != EEXIST || system_calls.unlink(path.c_str()) != 0 ||
        system_calls.link(temporary.c_str(), path.c_str()) != 0)
      return false;
  }
  return system_calls.unlink(temporary.c_str()) == 0;
}

// The write-access test of an existing file: false with errno when the real
// user may not write it or the system refuses to open it for writing (a
// running program is "text file busy" even for root).
bool writable(const std::string& path) {
  if (!check_access(path, kMayWrite, false)) return false;
  int fd = system_calls.open(path.c_str(), O_WRONLY, 0);
  if (fd < 0) return errno != ETXTBSY;
  system_calls.close(fd);
  return true;
}

void replace_through_temporary(FileRecord& record, ArchiveScan& scan, MovedAside& moved_aside) {
  std::string temporary = temporary_name(directory_prefix(record.path));
  if (temporary.empty() || !write_file_data(record, temporary, scan)) {
    if (temporary.empty()) report_message(56, record.path);
    else system_calls.unlink(temporary.c_str());
    return;
  }
  if (!remove_old_file(record.path, moved_aside) || !take_name(temporary, record.path)) {
    report_message(56, record.path);
  }
}

}  // namespace

bool remove_old_file(const std::string& path, MovedAside& moved_aside) {
  if (system_calls.unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  if (errno != ETXTBSY) return false;
  return move_aside(path, moved_aside);
}

bool file_size_allowed(const FileRecord& record) {
  unsigned long needed = static_cast<unsigned long>(record.status.size) / kLimitUnit + kLimitMargin;
  if (record.size_out_of_range) {
    report_message(122, record.path);
    return false;
  }
  if (current_limit_blocks() >= needed) return true;
  if (run_options().real_uid != 0) {
    report_message(122, record.path);
    return false;
  }
  if (raise_limit(needed)) return true;
  report_message(123, static_cast<long>(needed));
  return false;
}

void restore_regular_file(FileRecord& record, ArchiveScan& scan, const SmartRestoreList& smart_restore,
                          MovedAside& moved_aside) {
  if (!file_size_allowed(record)) return;
  if (write_new_file_data(record, record.path, scan) != NewFileData::kNameTaken) return;
  struct stat disk{};
  if (system_calls.lstat(record.path.c_str(), &disk) != 0) {
    write_file_data(record, record.path, scan);
    return;
  }
  // A symbolic link in the way is replaced, never written through; so is a
  // fifo, socket or device node, which would block the pass or take the data
  // for itself.
  if (!S_ISREG(disk.st_mode)) {
    if (remove_old_file(record.path, moved_aside)) write_file_data(record, record.path, scan);
    else report_message(56, record.path);
    return;
  }
  bool busy = false;
  if (!writable(record.path)) {
    if (errno != ETXTBSY || quirk('R')) {
      report_message(56, record.path);
      return;
    }
    busy = true;
  }
  // A file with other names (a hard link made earlier in the pass, perhaps)
  // is replaced, so that the data does not reach those names too.
  bool shared = disk.st_nlink > 1;
  if (!busy && !shared && !smart_restore.matches(record.path)) {
    write_file_data(record, record.path, scan);
    return;
  }
  replace_through_temporary(record, scan, moved_aside);
}

void forget_file_size_limit() { limit_known = false; }

}  // namespace vor
