// Fuzz target: a date text as option -n takes it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "vor/select/date_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  time_t when = 0;
  vor::parse_date(text, 1781524800, &when);
  return 0;
}
