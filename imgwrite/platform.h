// The operating-system calls imgwrite makes, behind one small interface.
//
// imgwrite is a Windows NT program.  It needs a dozen kernel services: the
// system version, opening files and volumes, three device controls, committed
// memory, reads and writes, the thread's last error and the system's text for
// an error code.  This header declares exactly those, in the program's own
// terms, and owns the record layouts and control codes they exchange.
//
// Two implementations exist: platform_win32.cpp calls the real Win32 API;
// platform_sim.cpp simulates a machine with floppy drives described by a text
// file (see sim_machine.h), so that every path of the program runs on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// An open file or volume.  kInvalidHandle stands for "not open".
using Handle = void*;
extern const Handle kInvalidHandle;

using ErrorCode = std::uint32_t;

/// The platform id the version query reports for the Windows NT family.
constexpr std::uint32_t kPlatformWindowsNT = 2;

/// Characters after which a program path names the program itself.
extern const char* const kPathSeparators;

/// Device controls the program sends to a volume, by their published codes.
enum class Control : std::uint32_t {
  kLockVolume = 0x00090018,
  kUnlockVolume = 0x0009001C,
  kGetDriveGeometry = 0x00070000,
};

/// The drive geometry record, 24 bytes as the system lays it out:
/// cylinders (64-bit), media type, tracks per cylinder, sectors per track and
/// bytes per sector (32-bit each).
struct DiskGeometry {
  std::int64_t cylinders;
  std::uint32_t media_type;
  std::uint32_t tracks_per_cylinder;
  std::uint32_t sectors_per_track;
  std::uint32_t bytes_per_sector;
};
static_assert(sizeof(DiskGeometry) == 24, "DiskGeometry must match the system record");
static_assert(offsetof(DiskGeometry, media_type) == 8);
static_assert(offsetof(DiskGeometry, bytes_per_sector) == 20);

/// How a file or volume is opened.  Others may share it the same way.
enum class Access { kRead, kReadWrite };

/// Fills platform_id from the system version.  False on failure.
bool query_platform_id(std::uint32_t& platform_id);

/// Opens an existing file or a volume ("\\.\A:").  kInvalidHandle on failure.
Handle open_existing(const char* name, Access access);

/// Sends a control code to a volume; out may be null when nothing comes back.
bool device_control(Handle volume, Control code, void* out, std::uint32_t out_size);

/// Commits size bytes of zeroed, page-aligned read/write memory, or null.
void* commit_memory(std::size_t size);

/// Decommits memory from commit_memory.
void decommit_memory(void* memory, std::size_t size);

/// Reads up to size bytes; got is 0 at the end of the file.
bool read_file(Handle file, void* buffer, std::uint32_t size, std::uint32_t& got);

/// Writes size bytes; put says how many went out.
bool write_file(Handle file, const void* buffer, std::uint32_t size, std::uint32_t& put);

/// The calling thread's last error code.
ErrorCode last_error();

/// The system's text for code in the default language, as the system gives
/// it (usually ending in a line break), or null when there is none.
/// Release it with release_text.
char* system_text(ErrorCode code);
void release_text(char* text);

void close_handle(Handle handle);

}  // namespace platform
