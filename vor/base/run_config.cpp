#include "vor/base/run_config.h"

namespace vor {

RunConfig run_config;

const std::string* first_device() {
  run_state().next_device_index = 0;
  return next_device();
}

const std::string* next_device() {
  const std::vector<std::string>& devices = run_options().devices;
  if (run_state().next_device_index >= devices.size()) return nullptr;
  return &devices[run_state().next_device_index++];
}

}  // namespace vor
