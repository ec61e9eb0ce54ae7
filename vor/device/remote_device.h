// Archive devices on another host.
//
// A remote name ("[user@]host:/dev/...") is reached by starting a remote
// shell that runs the remote device server on that host; vor then speaks the
// server's line protocol over two pipes: requests "O", "R", "W" and "C",
// replies "A<n>" (success), "E<errno>" and an error text (the call fails,
// the connection stays), "F<errno>" and a text (the call fails, the
// connection is dropped); an error number of 0 or past any errno fails the
// call with EIO.  Any other reply, a status line of 64 characters or more, an
// error text of 1024 or more, or the end of the server's output drops the
// connection with EIO.
//
// This module owns the connection slots of `archive_device` (at most four;
// slot k is descriptor 128 + k to the rest of vor, every descriptor below 128
// is local) and the remote shell chosen for the run.  A remote device is
// never positioned directly: the seek request is never sent.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "vor/device/device_operations.h"

namespace vor {

inline constexpr int kRemoteDescriptorBase = 128;
// What is kept of each part of a remote name.
inline constexpr std::size_t kRemoteUserMax = 63;
inline constexpr std::size_t kRemoteHostMax = 256;
inline constexpr std::size_t kRemotePathMax = 63;
// A status line this long or longer is not a reply.
inline constexpr std::size_t kRemoteStatusLineMax = 64;
// An error text this long or longer after "E"/"F" drops the connection too.
inline constexpr std::size_t kRemoteErrorTextMax = 1024;
// Error numbers a server may give lie below this.
inline constexpr long kLargestErrorNumber = 4096;

struct RemoteName {
  std::string user;  // empty without "user@"
  std::string host;
  std::string path;  // begins with "/dev/"
};

// The parts of a remote name, each cut to its limit; nothing for a name that
// is not remote (see names_remote_device).
std::optional<RemoteName> split_remote_name(const std::string& name);

// The remote shell for the run: `preferred` (the device table's rmtsh), then
// the usual places of rsh and its kin, the first one executable.  Nothing
// when none is.
std::optional<std::string> find_remote_shell(const std::string& preferred);

// The argument list the remote shell is run with: its base name, the host,
// "-l" and the user when one was given, then the server program.
std::vector<std::string> remote_shell_arguments(const std::string& shell, const RemoteName& name,
                                                const std::string& server);

// The device operations for a remote name.  Descriptors below 128 given to
// them go to the local calls.
DeviceOperations remote_device_operations();

// The operations themselves (the table above holds them).
int remote_access(const char* name, int how);
int remote_stat(const char* name, struct stat* status);
int remote_open(const char* name, int flags, mode_t mode);
int remote_close(int fd);
ssize_t remote_read(int fd, void* buffer, size_t count);
ssize_t remote_write(int fd, const void* buffer, size_t count);
off_t remote_lseek(int fd, off_t offset, int whence);
int remote_eject(int fd);
int remote_dup(int fd);
int remote_fcntl(int fd, int command, int argument);
int remote_ioctl(int fd, unsigned long request);

// Drops every open connection (the end of a run, tests).
void drop_remote_connections();

}  // namespace vor
