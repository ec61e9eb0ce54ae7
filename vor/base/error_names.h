// The error-number names a device-table entry may use instead of numbers
// ("zrerr=EIO|ENOSPC"), with their Linux values, in the order the -hhh report
// lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vor {

struct ErrorName {
  const char* name;
  int value;
};

// The 74 pairs, in report order.
const ErrorName* error_name_table(std::size_t* count);

// Bitwise OR of the values of the names in a "|" separated list; names that
// are not in the table add nothing.
std::uint32_t error_names_value(std::string_view list);

}  // namespace vor
