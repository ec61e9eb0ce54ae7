#include "vor/archive/overwrite_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vor/select/file_selection.h"
#include "vor/base/file_identity.h"
#include "vor/base/messages.h"
#include "vor/base/operator_replies.h"
#include "vor/base/run_config.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

// The volumes of the archive being read that are files or devices here.
std::vector<FileIdentity> archive_identities;

bool refuse(FileRecord& record, const char* reason) {
  record.skip_reason = reason;
  return false;
}

bool is_archive(const std::string& path) {
  if (archive_identities.empty()) return false;
  struct stat followed{};
  if (system_calls.stat(path.c_str(), &followed) != 0) return false;
  return std::find(archive_identities.begin(), archive_identities.end(), identity_of(followed)) !=
         archive_identities.end();
}

enum class TypeAnswer { kNo, kProvisionalNo, kProvisionalYes };

// What the types of the disk file and the archived file allow.  A file over
// a directory is refused for good, and so is a directory over a file: making
// that "directory" would only give the file the directory's owner, mode and
// times.
TypeAnswer types_allow(FileRecord& record, const struct stat& disk) {
  bool archived_dir = S_ISDIR(record.status.mode);
  bool disk_dir = S_ISDIR(disk.st_mode);
  if (!disk_dir && archived_dir) {
    report_message(222, record.path);
    record.skip_reason = skip_reason::kFileOverDir;
    return TypeAnswer::kNo;
  }
  if (!disk_dir) return TypeAnswer::kProvisionalNo;
  if (!archived_dir) {
    report_message(221, record.path);
    record.skip_reason = skip_reason::kDirOverFile;
    return TypeAnswer::kNo;
  }
  if ((run_options().overwrite_types & kOverwriteDirectory) == 0) {
    record.skip_reason = skip_reason::kDirectoryExists;
    return TypeAnswer::kProvisionalNo;
  }
  return TypeAnswer::kProvisionalYes;
}

}  // namespace

void note_archive_being_read(const std::vector<std::string>& volumes) {
  archive_identities.clear();
  for (const std::string& volume : volumes) {
    struct stat status{};
    if (volume.empty() || volume == "-" || system_calls.stat(volume.c_str(), &status) != 0) continue;
    archive_identities.push_back(identity_of(status));
  }
}

bool overwrite_it(FileRecord& record) {
  struct stat disk{};
  if (system_calls.lstat(record.path.c_str(), &disk) != 0) return true;
  if (is_archive(record.path)) {
    report_message(209, record.path);
    return refuse(record, skip_reason::kArchiveFile);
  }
  if (run_options().keep_existing) return refuse(record, skip_reason::kKeepExisting);
  if (run_state().ask_before_overwrite) return confirm_action("extract", record.path);
  TypeAnswer types = types_allow(record, disk);
  if (types == TypeAnswer::kNo) return false;
  if (run_options().overwrite_types & overwrite_type_of(record.status.mode)) {
    record.skip_reason = nullptr;
    return true;
  }
  if (disk.st_mtime >= record.status.mtime) {
    record.skip_reason = skip_reason::kDiskFileNewer;
    return types == TypeAnswer::kProvisionalYes;
  }
  record.skip_reason = nullptr;
  return true;
}

}  // namespace vor
