/*
 * Defines the one archive_device record and the block arithmetic over it. For example, a
 * 65536-byte buffer holds 32 blocks of 2048 bytes, so buffer 3 starts at archive block 96.
 */
#include "vor/device/archive_device.h"

#include "vor/device/device_entry.h"
#include "vor/device/device_operations.h"
#include "vor/device/remote_device.h"
#include "vor/device/volume_switch.h"
#include "vor/base/run_config.h"

namespace vor {

ArchiveDevice archive_device;

// Only a device entry that came from the table is asked about its flags.
bool device_entry_has(std::uint32_t flag) { return device_entry.from_table && device_entry.has(flag); }

long media_size() { return static_cast<long>(run_state().media_size); }

long buffer_start() { return archive_device.buffer_index * blocks_per_buffer(); }

// Where the buffer in hand belongs on the current volume.
long buffer_target() { return buffer_start() - archive_device.volume_start; }

long blocks_per_buffer() { return static_cast<long>(run_state().buffer_size / kDeviceBlockBytes); }

void reset_archive_device() {
  // Remote connections and the buffer are released before the record is replaced, and local device
  // operations are restored.
  drop_remote_connections();
  archive_device.buffer.reset();
  archive_device = ArchiveDevice{};
  device_operations = local_device_operations();
}

}  // namespace vor
