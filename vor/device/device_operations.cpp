/*
 * Builds the local operations table from wrappers that forward to the replaceable system_calls
 * table, so replacing those calls also reaches the archive device. Tables are chosen by device
 * name. device_operations starts out local, and choose_device_operations is the replaceable hook
 * used at each open.
 */
#include "vor/device/device_operations.h"

#include "vor/device/remote_device.h"
#include "vor/base/file_status.h"
#include "vor/base/system_calls.h"

namespace vor {
namespace {

int local_access(const char* path, int how) { return system_calls.access(path, how); }
int local_stat(const char* path, struct stat* status) { return system_calls.stat(path, status); }
int local_open(const char* path, int flags, mode_t mode) { return system_calls.open(path, flags, mode); }
int local_close(int fd) { return system_calls.close(fd); }
ssize_t local_read(int fd, void* buffer, size_t count) { return system_calls.read(fd, buffer, count); }
ssize_t local_write(int fd, const void* buffer, size_t count) {
  return system_calls.write(fd, buffer, count);
}
off_t local_lseek(int fd, off_t offset, int whence) { return system_calls.lseek(fd, offset, whence); }
// Ejection is a no-op that reports success, so callers treat it as done.
int local_eject(int) { return 0; }

}  // namespace

DeviceOperations local_device_operations() {
  return DeviceOperations{local_access, local_stat, local_open, local_close,
                          local_read,   local_write, local_lseek, local_eject};
}

DeviceOperations default_device_operations(const std::string& device_name) {
  // A name the remote check accepts, such as "host:/dev/...", gets the remote protocol; every
  // other name uses the local calls.
  return names_remote_device(device_name) ? remote_device_operations() : local_device_operations();
}

DeviceOperations device_operations = local_device_operations();
DeviceOperationsChooser choose_device_operations = default_device_operations;

}  // namespace vor
