/*
 * Holds the table of error-number names and their values, and turns a "|" separated list of names
 * into one number. error_names_value splits the list and looks up each name with a linear search
 * of the table. error_name_table hands out the table itself with its length.
 */
#include "vor/base/error_names.h"

namespace vor {
namespace {

// Entries follow the report order, not the values, and two names may share a value, as EAGAIN and
// EWOULDBLOCK do.
constexpr ErrorName kErrorNames[] = {
    {"EPERM", 1},          {"ENOENT", 2},          {"ESRCH", 3},
    {"EINTR", 4},          {"EIO", 5},             {"ENXIO", 6},
    {"E2BIG", 7},          {"ENOEXEC", 8},         {"EBADF", 9},
    {"ECHILD", 10},        {"EAGAIN", 11},         {"ENOMEM", 12},
    {"EACCES", 13},        {"EFAULT", 14},         {"ENOTBLK", 15},
    {"EBUSY", 16},         {"EEXIST", 17},         {"EXDEV", 18},
    {"ENODEV", 19},        {"ENOTDIR", 20},        {"EISDIR", 21},
    {"EINVAL", 22},        {"ENFILE", 23},         {"EMFILE", 24},
    {"ENOTTY", 25},        {"ETXTBSY", 26},        {"EFBIG", 27},
    {"ENOSPC", 28},        {"ESPIPE", 29},         {"EROFS", 30},
    {"EMLINK", 31},        {"EPIPE", 32},          {"EDOM", 33},
    {"ERANGE", 34},        {"EWOULDBLOCK", 11},    {"EINPROGRESS", 115},
    {"EALREADY", 114},     {"ENOTSOCK", 88},       {"EDESTADDRREQ", 89},
    {"EMSGSIZE", 90},      {"EPROTOTYPE", 91},     {"ENOPROTOOPT", 92},
    {"EPROTONOSUPPORT", 93}, {"ESOCKTNOSUPPORT", 94}, {"EOPNOTSUPP", 95},
    {"EPFNOSUPPORT", 96},  {"EAFNOSUPPORT", 97},   {"EADDRINUSE", 98},
    {"EADDRNOTAVAIL", 99}, {"ENETDOWN", 100},      {"ENETUNREACH", 101},
    {"ENETRESET", 102},    {"ECONNABORTED", 103},  {"ECONNRESET", 104},
    {"ENOBUFS", 105},      {"EISCONN", 106},       {"ENOTCONN", 107},
    {"ESHUTDOWN", 108},    {"ETIMEDOUT", 110},     {"ECONNREFUSED", 111},
    {"ELOOP", 40},         {"ENAMETOOLONG", 36},   {"ENOTEMPTY", 39},
    {"ENOMSG", 42},        {"EIDRM", 43},          {"ECHRNG", 44},
    {"EL2NSYNC", 45},      {"EL3HLT", 46},         {"EL3RST", 47},
    {"ELNRNG", 48},        {"EUNATCH", 49},        {"ENOCSI", 50},
    {"EL2HLT", 51},        {"EDEADLOCK", 35},
};

// Keeps the entry count at the 74 the header promises.
static_assert(sizeof kErrorNames / sizeof kErrorNames[0] == 74);

int value_of_name(std::string_view name) {
  for (const ErrorName& e : kErrorNames) {
    if (name == e.name) return e.value;
  }
  // An unknown name, or an empty one, gives 0 and so adds no bit.
  return 0;
}

}  // namespace

const ErrorName* error_name_table(std::size_t* count) {
  *count = sizeof kErrorNames / sizeof kErrorNames[0];
  return kErrorNames;
}

std::uint32_t error_names_value(std::string_view list) {
  std::uint32_t value = 0;
  while (!list.empty()) {
    // For "EIO|ENOSPC", EIO gives 5 and ENOSPC gives 28, and 5|28 is 29. A trailing "|" leaves an
    // empty list and ends the loop.
    std::size_t bar = list.find('|');
    value |= static_cast<std::uint32_t>(value_of_name(list.substr(0, bar)));
    // npos means the last name was just taken, since substr(0, npos) took all that was left.
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return value;
}

}  // namespace vor
