// The operations through which vor reaches its archive device.
//
// Every access to the archive device (open, read, write, seek, close, eject)
// goes through `device_operations`, the table in force for the current
// device.  open_volume() chooses the table at each open: the local system
// calls, or the remote device protocol for a name on another host.  Tests
// replace the chooser to put a simulated tape drive behind the archive.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vor {

struct DeviceOperations {
  int (*access)(const char* path, int how);
  int (*stat)(const char* path, struct stat* status);
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  // The platform's medium ejection; 0 on success, -1 on failure.
  int (*eject)(int fd);
};

// The operations of the device in use.
extern DeviceOperations device_operations;

// The local operations: the system calls of the system-call table (eject
// does nothing on Linux and succeeds).
DeviceOperations local_device_operations();

// Picks the operations for a device name; replaceable by tests.
using DeviceOperationsChooser = DeviceOperations (*)(const std::string& device_name);
extern DeviceOperationsChooser choose_device_operations;

// The chooser of the program: the remote device protocol for a name on
// another host ("host:/dev/..."), local operations for every other name.
DeviceOperations default_device_operations(const std::string& device_name);

}  // namespace vor
