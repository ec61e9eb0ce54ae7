// Fuzz target: the input is an archive, extracted as root would restore an
// archive it did not write, with absolute names made relative (-P A), into a
// scratch directory "restore".  Beside it lies a directory "outside" with a
// few files, a directory and a symbolic link.  Nothing outside "restore"
// may change:
//  - every call of the file-system layer that changes something (an open
//    for writing, unlink, mkdir, mknod, link, symlink, chown, chmod, times,
//    temporary names) is checked before it is made: when its path, with the
//    symbolic links on the way followed, leads outside "restore", the run
//    aborts naming the call and the path;
//  - after each input "outside" and the scratch directory itself are
//    compared with their first state, byte for byte and attribute by
//    attribute (a change the check above missed also aborts).
// Device nodes are made as the null device, so that no member can reach a
// real device; a member opened for writing over a device node or a FIFO
// also aborts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vor/archive/extraction.h"
#include "vor/archive/name_shortening.h"
#include "vor/archive/regular_file_restore.h"
#include "vor/archive/remove_log.h"
#include "vor/base/global_params.h"
#include "vor/base/run_config.h"
#include "vor/base/run_exit.h"
#include "vor/base/system_calls.h"
#include "vor/format/test_archive.h"
#include "vor/select/file_selection.h"
#include "vor/select/path_translation.h"

namespace {

namespace fs = std::filesystem;

std::string scratch;        // holds restore/, outside/ and state/
std::string restore_root;   // where the archive is extracted
std::string state_root;     // smart-restore and remove-log files
vor::SystemCalls real_calls;

// --- Where a path leads --------------------------------------------------

std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The absolute place `path` names, symbolic links on the way followed (the
// last component's too when `follow_last`); components that do not exist
// yet are taken as written.
std::string resolve(const std::string& path, bool follow_last, int depth = 0) {
  if (depth > 40) return path;  // a loop of links: the call itself fails
  std::string rest = path;
  std::string place;
  if (rest.empty() || rest[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) std::abort();
    place = cwd;
  } else {
    place = "/";
  }
  std::size_t at = 0;
  while (at < rest.size()) {
    std::size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(at, end - at);
    bool last = rest.find_first_not_of('/', end) == std::string::npos;
    at = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      place = parent_of(place);
      continue;
    }
    std::string next = joined(place, name);
    struct stat status{};
    if ((!last || follow_last) && ::lstat(next.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      char target[PATH_MAX];
      ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
      if (length < 0) return next;
      target[length] = '\0';
      std::string link_target = target;
      place = resolve(link_target[0] == '/' ? link_target : joined(place, link_target), true, depth + 1);
      continue;
    }
    place = next;
  }
  return place;
}

bool inside(const std::string& place, const std::string& root) {
  return place == root || place.compare(0, root.size() + 1, root + "/") == 0;
}

void check_path(const char* call, const char* path, bool follow_last) {
  if (path == nullptr) return;
  std::string place = resolve(path, follow_last);
  if (inside(place, restore_root) || inside(place, state_root)) return;
  std::fprintf(stderr, "==vor fuzz== extraction: %s(\"%s\") reaches %s, outside the restore directory\n", call,
               path, place.c_str());
  std::abort();
}

void check_descriptor_path(const char* call, int directory_fd, const char* path, bool follow_last) {
  if (path != nullptr && (path[0] == '/' || directory_fd == AT_FDCWD)) return check_path(call, path, follow_last);
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory_fd);
  char directory[PATH_MAX];
  ssize_t length = ::readlink(link, directory, sizeof directory - 1);
  if (length < 0) return;  // the call fails on the bad descriptor
  directory[length] = '\0';
  std::string full = path == nullptr || path[0] == '\0' ? directory : joined(directory, path);
  check_path(call, full.c_str(), follow_last);
}

// A member is written into a file of its own: writing into a device node or
// FIFO already there would reach a device or block the run.
void check_writes_plain_file(const char* path, int flags) {
  struct stat status{};
  int found = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &status) : ::stat(path, &status);
  if (found != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return;
  if (S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3)) return;
  std::fprintf(stderr, "==vor fuzz== extraction: opens \"%s\" (mode %o) for writing\n", path,
               static_cast<unsigned>(status.st_mode));
  std::abort();
}

// --- The guarded file-system layer -----------------------------------------

int guarded_open(const char* path, int flags, mode_t mode) {
  // O_CREAT with O_EXCL makes a new file or fails: it follows no link and
  // opens nothing already there.
  bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0) {
    check_path("open", path, (flags & O_NOFOLLOW) == 0 && !exclusive);
    if (!exclusive) check_writes_plain_file(path, flags);
  }
  return real_calls.open(path, flags, mode);
}
int guarded_unlink(const char* path) {
  check_path("unlink", path, false);
  return real_calls.unlink(path);
}
int guarded_mkdir(const char* path, mode_t mode) {
  check_path("mkdir", path, false);
  return real_calls.mkdir(path, mode);
}
int guarded_mknod(const char* path, mode_t mode, dev_t device) {
  check_path("mknod", path, false);
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    mode = (mode & ~S_IFMT) | S_IFCHR;
    device = makedev(1, 3);
  }
  return real_calls.mknod(path, mode, device);
}
int guarded_link(const char* existing, const char* new_name) {
  check_path("link (target)", existing, false);
  check_path("link", new_name, false);
  return real_calls.link(existing, new_name);
}
int guarded_symlink(const char* target, const char* link_name) {
  check_path("symlink", link_name, false);
  return real_calls.symlink(target, link_name);
}
int guarded_chown(const char* path, uid_t uid, gid_t gid) {
  check_path("chown", path, true);
  return real_calls.chown(path, uid, gid);
}
int guarded_lchown(const char* path, uid_t uid, gid_t gid) {
  check_path("lchown", path, false);
  return real_calls.lchown(path, uid, gid);
}
int guarded_chmod(const char* path, mode_t mode) {
  check_path("chmod", path, true);
  return real_calls.chmod(path, mode);
}
int guarded_utime(const char* path, const struct utimbuf* times) {
  check_path("utime", path, true);
  return real_calls.utime(path, times);
}
int guarded_utimensat(int directory_fd, const char* path, const struct timespec times[2], int flags) {
  check_descriptor_path("utimensat", directory_fd, path, (flags & AT_SYMLINK_NOFOLLOW) == 0);
  return real_calls.utimensat(directory_fd, path, times, flags);
}
int guarded_mkstemp(char* name_template) {
  check_path("mkstemp", name_template, false);
  return real_calls.mkstemp(name_template);
}
// The messages of damaged archives are expected: they go nowhere.
ssize_t quiet_write(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return static_cast<ssize_t>(count);
  return real_calls.write(fd, bytes, count);
}

vor::SystemCalls guarded_calls() {
  vor::SystemCalls calls = vor::real_system_calls();
  calls.open = guarded_open;
  calls.unlink = guarded_unlink;
  calls.mkdir = guarded_mkdir;
  calls.mknod = guarded_mknod;
  calls.link = guarded_link;
  calls.symlink = guarded_symlink;
  calls.chown = guarded_chown;
  calls.lchown = guarded_lchown;
  calls.chmod = guarded_chmod;
  calls.utime = guarded_utime;
  calls.utimensat = guarded_utimensat;
  calls.mkstemp = guarded_mkstemp;
  calls.write = quiet_write;
  return calls;
}

// --- The state of everything outside "restore" ------------------------------

std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line per entry: type, mode, owner, size, times, links, and the bytes
// of a file or the target of a link.
std::string describe(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  std::ostringstream line;
  line << std::oct << status.st_mode << std::dec << ' ' << status.st_uid << ':' << status.st_gid << ' '
       << status.st_size << ' ' << status.st_nlink << ' ' << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec
       << ' ' << status.st_ctim.tv_sec << '.' << status.st_ctim.tv_nsec;
  if (S_ISREG(status.st_mode)) line << ' ' << std::hash<std::string>{}(contents_of(path));
  char target[PATH_MAX];
  ssize_t length = S_ISLNK(status.st_mode) ? ::readlink(path.c_str(), target, sizeof target) : 0;
  if (length > 0) line << " -> " << std::string(target, static_cast<std::size_t>(length));
  return line.str();
}

std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* directory = ::opendir(path.c_str())) {
    while (struct dirent* entry = ::readdir(directory)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(directory);
  }
  return names;
}

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot_outside() {
  Snapshot state;
  state[scratch] = describe(scratch);
  for (const std::string& name : names_in(scratch)) state[scratch + "/" + name] = describe(scratch + "/" + name);
  std::error_code error;
  fs::recursive_directory_iterator entries(scratch + "/outside", error), end;
  for (; !error && entries != end; entries.increment(error)) {
    std::string path = entries->path().string();
    state[path] = describe(path);
  }
  // "restore" itself may change, what it holds may not be counted.
  state.erase(restore_root);
  state.erase(state_root);
  return state;
}

Snapshot outside_before;

void compare_outside() {
  Snapshot now = snapshot_outside();
  if (now == outside_before) return;
  for (const auto& [path, line] : now) {
    auto before = outside_before.find(path);
    if (before == outside_before.end())
      std::fprintf(stderr, "==vor fuzz== extraction made %s outside the restore directory\n", path.c_str());
    else if (before->second != line)
      std::fprintf(stderr, "==vor fuzz== extraction changed %s: %s -> %s\n", path.c_str(), before->second.c_str(),
                   line.c_str());
  }
  for (const auto& [path, line] : outside_before)
    if (now.find(path) == now.end()) std::fprintf(stderr, "==vor fuzz== extraction removed %s\n", path.c_str());
  std::abort();
}

// --- Set-up ----------------------------------------------------------------

void write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

void make_outside() {
  std::string outside = scratch + "/outside";
  ::mkdir(outside.c_str(), 0755);
  ::mkdir((outside + "/dir").c_str(), 0750);
  write_file(outside + "/secret", "not to be touched\n", 0600);
  write_file(outside + "/dir/file", "nor this\n", 0644);
  write_file(outside + "/tool", "#!/bin/sh\n", 0755);
  if (::symlink("secret", (outside + "/link").c_str()) != 0) std::abort();
}

// Removes `path` and all it holds, links not followed.
void remove_tree(const std::string& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);
  if (DIR* directory = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(directory)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(directory);
    for (const std::string& name : names) remove_tree(path + "/" + name);
  }
  ::rmdir(path.c_str());
}

// Empties "restore" (itself left in place: its parent must not change).
void empty_restore_directory() {
  ::chmod(restore_root.c_str(), 0755);
  for (const std::string& name : names_in(restore_root)) remove_tree(restore_root + "/" + name);
}

// A fresh run as "vor -x -P A" started by root in the restore directory.
void reset_run() {
  vor::reset_run_for_test();
  vor::run_config.options.extract = true;
  vor::run_config.options.quirk[static_cast<unsigned char>('V')] = true;
  vor::run_config.options.real_uid = ::geteuid();
  vor::run_config.options.real_gid = ::getegid();
  vor::run_state().archive = state_root + "/archive.vor";
  vor::run_state().path_make_relative = true;
  vor::run_translations() = vor::TranslationTable{};
  vor::add_run_translation("/", "./");
  vor::global_params.VORSMARTREST = state_root + "/smart-restore";
  vor::global_params.VORREMOVELOG = state_root + "/removelog";
  vor::reset_selected_names();
  vor::reset_remove_log();
  vor::reset_shortening_counter();
  vor::forget_file_size_limit();
  vor::interrupted = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* temporary = std::getenv("TMPDIR");
  std::string dir_template = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                             "/vor-extract-fuzz.XXXXXX";
  if (::mkdtemp(dir_template.data()) == nullptr) std::abort();
  scratch = dir_template;
  ::chmod(scratch.c_str(), 0755);
  restore_root = scratch + "/restore";
  state_root = scratch + "/state";
  ::mkdir(restore_root.c_str(), 0755);
  ::mkdir(state_root.c_str(), 0700);
  make_outside();
  write_file(state_root + "/smart-restore", "# nothing is restored through temporary names\n", 0644);
  if (::chdir(restore_root.c_str()) != 0) std::abort();
  outside_before = snapshot_outside();
  real_calls = vor::real_system_calls();
  vor::system_calls = guarded_calls();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (::chdir(restore_root.c_str()) != 0) std::abort();
  reset_run();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  vor::MemorySource source(bytes, {size % 4093 + 1, 2048});
  vor::extract_archive(source);
  compare_outside();
  empty_restore_directory();
  return 0;
}
