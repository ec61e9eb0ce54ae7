#include "vor/base/run_config.h"

namespace vor {

RunConfig run_config;

}  // namespace vor
