// The platform interface on a simulated machine, for the Linux build.
//
// Files are the host's files.  Volumes "\\.\X:" are the drives of the machine
// description (sim_machine.h): their diskette is the drive's backing file,
// written in place.  Failures behave as the system's do: they set the last
// error code, which successful calls leave alone.  A description that cannot
// be read ends the program with status 3 and a line on standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform.h"
#include "sim_machine.h"

namespace platform {

// All bits set, the value the system uses for a failed open; every real handle here is an Object
// pointer made by an open.
const Handle kInvalidHandle = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
// Host paths may use either kind of slash, so both end the directory part of a program path.
const char* const kPathSeparators = "/\\";

namespace {

// The characters that begin a volume name such as \\.\A:; whatever follows them is looked up as a
// drive name.
constexpr std::string_view kVolumePrefix = "\\\\.\\";
// Allocation unit for commit_memory: each size is rounded up to a multiple of this, and the block
// is aligned to it.
constexpr std::size_t kPageSize = 4096;
constexpr int kBadDescription = 3;

// What a handle refers to.
struct Object {
  std::string name;                      // file path, or the drive's name
  // Host descriptor; close_handle closes it.
  int fd = -1;
  const sim::Drive* drive = nullptr;     // null for a plain file
  // A lock control sets this and an unlock clears it; unlocking when it is clear fails with
  // kNotLocked.
  bool locked = false;
  // Offset of the next raw write. It starts at 0 for every open of a drive, so each handle writes
  // the diskette from its first sector.
  std::uint64_t position = 0;            // next byte of the diskette written
};

// Prints the reason and ends the process with status 3 before any platform call can answer.
[[noreturn]] void bad_description(const std::string& why) {
  std::fprintf(stderr, "imgwrite simulation: %s\n", why.c_str());
  std::exit(kBadDescription);
}

// When IMGWRITE_MACHINE is unset or empty, the default Description applies: platform id 2, no
// drives, no failures, no texts and no journal.
sim::Description load_description() {
  const char* path = std::getenv("IMGWRITE_MACHINE");
  if (path == nullptr || *path == '\0') return {};
  std::ifstream in(path);
  if (!in) bad_description(std::string("cannot read ") + path);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto description = sim::parse_description(text.str(), error);
  if (!description) bad_description(std::string(path) + ": " + error);
  return *description;
}

// Built on first use, so the first platform call of the run loads and parses the description.
// Every later call shares this one Machine, with its last error and call counts.
sim::Machine& machine() {
  static sim::Machine the_machine(load_description());
  return the_machine;
}

Object* object(Handle handle) { return static_cast<Object*>(handle); }

// A stat failure with ENOENT or ENOTDIR reports kFileNotFound, and any other stat failure reports
// kAccessDenied. Directories skip the open and also get kAccessDenied. The file is opened
// read-only whatever access was asked.
Handle open_file(const char* path) {
  if (machine().injected_failure(sim::Call::kOpenFile)) return kInvalidHandle;
  struct stat status {};
  if (stat(path, &status) != 0) {
    machine().fail(sim::Call::kOpenFile, errno == ENOENT || errno == ENOTDIR
                                             ? sim::error::kFileNotFound
                                             : sim::error::kAccessDenied);
    return kInvalidHandle;
  }
  const int fd = S_ISDIR(status.st_mode) ? -1 : ::open(path, O_RDONLY);
  if (fd < 0) {
    machine().fail(sim::Call::kOpenFile, sim::error::kAccessDenied);
    return kInvalidHandle;
  }
  machine().note(std::string("open-file ") + path);
  return new Object{path, fd};
}

// A drive that is missing from the description does not exist; one whose
// diskette file cannot be opened has no medium.
Handle open_drive(std::string_view drive_name) {
  // The injected check runs before the drive lookup, as in open_file, so the after=N count
  // includes opens that would have failed anyway.
  if (machine().injected_failure(sim::Call::kOpenDrive)) return kInvalidHandle;
  const sim::Drive* drive = machine().find_drive(drive_name);
  if (drive == nullptr) {
    machine().fail(sim::Call::kOpenDrive, sim::error::kFileNotFound);
    return kInvalidHandle;
  }
  // The backing file is opened read-write, because its bytes are the diskette and are written in
  // place.
  const int fd = ::open(drive->file.c_str(), O_RDWR);
  if (fd < 0) {
    machine().fail(sim::Call::kOpenDrive, sim::error::kNotReady);
    return kInvalidHandle;
  }
  machine().note("open-drive " + drive->name);
  return new Object{drive->name, fd, drive};
}

// Locking succeeds unless a failure is injected, and locking a volume that is already locked is
// allowed.
bool lock(Object& volume) {
  if (machine().injected_failure(sim::Call::kLock)) return false;
  volume.locked = true;
  machine().note("lock " + volume.name);
  return true;
}

bool unlock(Object& volume) {
  // No description can inject an unlock failure, because call_by_name rejects that name; only a
  // volume that is not locked makes unlock fail.
  if (!volume.locked) {
    machine().fail(sim::Call::kUnlock, sim::error::kNotLocked);
    return false;
  }
  volume.locked = false;
  machine().note("unlock " + volume.name);
  return true;
}

// Copies the drive's settings into the 24-byte record, with heads as tracks per cylinder and
// sectors as sectors per track. A null or smaller out buffer fails with kInvalidParameter.
bool geometry(const Object& volume, void* out, std::uint32_t out_size) {
  if (machine().injected_failure(sim::Call::kGeometry)) return false;
  if (out == nullptr || out_size < sizeof(DiskGeometry)) {
    machine().fail(sim::Call::kGeometry, sim::error::kInvalidParameter);
    return false;
  }
  const sim::Drive& drive = *volume.drive;
  const DiskGeometry answer{drive.cylinders, drive.media, drive.heads, drive.sectors,
                            drive.sector_size};
  std::memcpy(out, &answer, sizeof answer);
  machine().note("geometry " + volume.name);
  return true;
}

// Raw writes go to whole sectors inside the medium.
bool write_diskette(Object& volume, const void* buffer, std::uint32_t size) {
  const sim::Drive& drive = *volume.drive;
  // With 512-byte sectors, a write of 9216 bytes passes and a write of 1000 bytes fails.
  if (size % drive.sector_size != 0) {
    machine().fail(sim::Call::kWrite, sim::error::kInvalidParameter);
    return false;
  }
  // The default 80×2×18×512 drive holds 1474560 bytes. A write that would end past that fails, and
  // position does not move.
  if (volume.position + size > drive.capacity()) {
    machine().fail(sim::Call::kWrite, sim::error::kSectorNotFound);
    return false;
  }
  // A failed or short pwrite reports the drive as not ready and leaves position where it was.
  if (pwrite(volume.fd, buffer, size, static_cast<off_t>(volume.position)) != size) {
    machine().fail(sim::Call::kWrite, sim::error::kNotReady);
    return false;
  }
  volume.position += size;
  machine().note("write " + volume.name + " " + std::to_string(size));
  return true;
}

}  // namespace

bool query_platform_id(std::uint32_t& platform_id) {
  if (machine().injected_failure(sim::Call::kVersion)) return false;
  platform_id = machine().platform_id();
  return true;
}

Handle open_existing(const char* name, Access access) {
  const std::string_view path(name);
  // Only the prefix is compared here; find_drive matches the rest of the name.
  const bool volume = path.substr(0, kVolumePrefix.size()) == kVolumePrefix;
  // A volume name opened only for reading goes to open_file as a host path.
  if (volume && access == Access::kReadWrite) return open_drive(path.substr(kVolumePrefix.size()));
  return open_file(name);
}

bool device_control(Handle volume, Control code, void* out, std::uint32_t out_size) {
  Object& target = *object(volume);
  // A control sent to a plain file fails with kInvalidFunction. It is journaled under geometry for
  // the geometry query and under lock for both lock and unlock.
  if (target.drive == nullptr) {
    machine().fail(code == Control::kGetDriveGeometry ? sim::Call::kGeometry : sim::Call::kLock,
                   sim::error::kInvalidFunction);
    return false;
  }
  switch (code) {
    case Control::kLockVolume: return lock(target);
    case Control::kUnlockVolume: return unlock(target);
    case Control::kGetDriveGeometry: return geometry(target, out, out_size);
  }
  return false;
}

void* commit_memory(std::size_t size) {
  if (machine().injected_failure(sim::Call::kAlloc)) return nullptr;
  if (size == 0) {
    machine().fail(sim::Call::kAlloc, sim::error::kInvalidParameter);
    return nullptr;
  }
  // Rounds up to whole pages: 5000 bytes become (5000 + 4095) / 4096 * 4096 = 8192.
  const std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
  void* memory = std::aligned_alloc(kPageSize, rounded);
  // Zeroes the whole rounded block, as committed memory from the system is.
  std::memset(memory, 0, rounded);
  machine().note("alloc " + std::to_string(size));
  return memory;
}

void decommit_memory(void* memory, std::size_t size) {
  std::free(memory);
  machine().note("free " + std::to_string(size));
}

bool read_file(Handle file, void* buffer, std::uint32_t size, std::uint32_t& got) {
  // got is reset first, so a failed read reports 0 bytes.
  got = 0;
  if (machine().injected_failure(sim::Call::kRead)) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Loops because read may return fewer bytes than asked. It stops at size or at the end of the
  // file, and retries reads that a signal interrupted.
  while (got < size) {
    const ssize_t n = ::read(object(file)->fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      machine().fail(sim::Call::kRead, sim::error::kAccessDenied);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  machine().note("read " + std::to_string(got));
  return true;
}

bool write_file(Handle file, const void* buffer, std::uint32_t size, std::uint32_t& put) {
  put = 0;
  if (machine().injected_failure(sim::Call::kWrite)) return false;
  Object& target = *object(file);
  // Plain files are opened read-only here, so writes to them fail with kAccessDenied.
  if (target.drive == nullptr) {
    machine().fail(sim::Call::kWrite, sim::error::kAccessDenied);
    return false;
  }
  if (!write_diskette(target, buffer, size)) return false;
  // Raw writes are all or nothing, so put is either 0 or the full size.
  put = size;
  return true;
}

ErrorCode last_error() { return machine().last_error(); }

char* system_text(ErrorCode code) {
  const std::string* text = machine().text(code);
  if (text == nullptr) return nullptr;
  // Appends the line break that the system's texts end with. strdup allocates with malloc, so
  // release_text frees with free.
  return strdup((*text + "\r\n").c_str());
}

void release_text(char* text) { std::free(text); }

void close_handle(Handle handle) {
  // Takes ownership of the Object made by an open, so it is deleted when this returns.
  std::unique_ptr<Object> closed(object(handle));
  ::close(closed->fd);
  machine().note("close " + closed->name);
}

}  // namespace platform
