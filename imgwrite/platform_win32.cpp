// The platform interface on Windows NT: each call is the Win32 service of the
// same purpose, with the flags the program needs.

#include <windows.h>
#include <winioctl.h>

#include <cstddef>

#include "platform.h"

namespace platform {

// A failed CreateFileA returns this value, so open_existing can pass its result through unchanged.
const Handle kInvalidHandle = INVALID_HANDLE_VALUE;
const char* const kPathSeparators = "\\";

// These compile-time checks hold the portable record and control codes to the SDK's definitions,
// so device_control can cast the code directly and receive the record in place.
static_assert(sizeof(DiskGeometry) == sizeof(DISK_GEOMETRY));
static_assert(offsetof(DiskGeometry, media_type) == offsetof(DISK_GEOMETRY, MediaType));
static_assert(offsetof(DiskGeometry, sectors_per_track) == offsetof(DISK_GEOMETRY, SectorsPerTrack));
static_assert(offsetof(DiskGeometry, bytes_per_sector) == offsetof(DISK_GEOMETRY, BytesPerSector));
static_assert(static_cast<DWORD>(Control::kLockVolume) == FSCTL_LOCK_VOLUME);
static_assert(static_cast<DWORD>(Control::kUnlockVolume) == FSCTL_UNLOCK_VOLUME);
static_assert(static_cast<DWORD>(Control::kGetDriveGeometry) == IOCTL_DISK_GET_DRIVE_GEOMETRY);
static_assert(kPlatformWindowsNT == VER_PLATFORM_WIN32_NT);

bool query_platform_id(std::uint32_t& platform_id) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  platform_id = version.dwPlatformId;
  return true;
}

// OPEN_EXISTING makes the call fail instead of creating anything. A read-only open shares only
// reading; a read-write open lets others read and write too.
Handle open_existing(const char* name, Access access) {
  const bool writing = access == Access::kReadWrite;
  const DWORD rights = writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD sharing = writing ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  return CreateFileA(name, rights, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool device_control(Handle volume, Control code, void* out, std::uint32_t out_size) {
  DWORD returned = 0;
  // No input buffer is sent, and the returned byte count is not passed on.
  return DeviceIoControl(volume, static_cast<DWORD>(code), nullptr, 0, out, out_size, &returned,
                         nullptr) != FALSE;
}

void* commit_memory(std::size_t size) {
  // A null address lets the system choose the address; committed pages come zero-filled and
  // page-aligned.
  return VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
}

void decommit_memory(void* memory, std::size_t size) { VirtualFree(memory, size, MEM_DECOMMIT); }

bool read_file(Handle file, void* buffer, std::uint32_t size, std::uint32_t& got) {
  DWORD done = 0;
  // At the end of a file ReadFile succeeds with done 0, which callers take as the end.
  const bool ok = ReadFile(file, buffer, size, &done, nullptr) != FALSE;
  got = done;
  return ok;
}

bool write_file(Handle file, const void* buffer, std::uint32_t size, std::uint32_t& put) {
  DWORD done = 0;
  const bool ok = WriteFile(file, buffer, size, &done, nullptr) != FALSE;
  put = done;
  return ok;
}

ErrorCode last_error() { return GetLastError(); }

char* system_text(ErrorCode code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text itself and stores its address through the
  // buffer argument, hence the cast of &text. A length of 0 means there is no text.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  return length != 0 ? text : nullptr;
}

// Frees the buffer that FormatMessageA allocated in system_text.
void release_text(char* text) { LocalFree(text); }

void close_handle(Handle handle) { CloseHandle(handle); }

}  // namespace platform
