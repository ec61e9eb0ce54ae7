#include "vor/base/run_config.h"

namespace vor {

RunConfig run_config;

const std::string* first_device() {
  run_config.next_device_index = 0;
  return next_device();
}

const std::string* next_device() {
  if (run_config.next_device_index >= run_config.devices.size()) return nullptr;
  return &run_config.devices[run_config.next_device_index++];
}

}  // namespace vor
