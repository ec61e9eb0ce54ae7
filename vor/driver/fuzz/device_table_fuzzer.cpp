// Fuzz target: the input is a whole device table.  The default device, the
// device named by the first word of the table and a device it does not list
// are looked up as a run does, and the run's buffer size is settled from the
// entry found.  Besides crashes and sanitizer reports, it stops on an entry
// that breaks what a lookup promises: minbufsize never above bufsize, and a
// buffer of whole blocks between 2048 bytes and 64 MiB.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vor/base/run_config.h"
#include "vor/base/run_stats.h"
#include "vor/base/system_calls.h"
#include "vor/device/device_table.h"
#include "vor/device/table_source.h"
#include "vor/driver/run_setup.h"

namespace {

constexpr unsigned long kBlock = 2048;
constexpr unsigned long kLargestBuffer = 64UL << 20;

std::string table_path;

// The messages of odd tables are expected: they go nowhere.
ssize_t quiet_write(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return static_cast<ssize_t>(count);
  return ::write(fd, bytes, count);
}

[[noreturn]] void broken_promise(const char* what, unsigned long value) {
  std::fprintf(stderr, "==vor fuzz== device table lookup: %s (%lu)\n", what, value);
  std::abort();
}

bool write_table(const std::uint8_t* data, std::size_t size) {
  int fd = open(table_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  return written;
}

void check_entry() {
  const vor::DeviceEntry& e = vor::device_entry;
  if (e.minbufsize > e.bufsize && e.bufsize != 0) broken_promise("minbufsize above bufsize", e.minbufsize);
  vor::run_state().buffer_size = 20480;
  vor::run_config.options.buffer_size_given = false;
  vor::run_config.options.media_size_given = false;
  vor::settle_buffer_and_media_size(e.bufsize, e.maxbufsize, 0);
  unsigned long buffer = vor::run_state().buffer_size;
  if (buffer < kBlock || buffer % kBlock != 0 || buffer > kLargestBuffer)
    broken_promise("settled buffer size", buffer);
}

void look_up(const char* name) {
  vor::run_stats = vor::RunStats{};
  if (vor::find_device_entry(name) != nullptr) check_entry();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* temporary = std::getenv("TMPDIR");
  std::string dir_template = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                             "/vor-table-fuzz.XXXXXX";
  if (mkdtemp(dir_template.data()) == nullptr) std::abort();
  table_path = dir_template + "/vortab";
  setenv("VORTAB", table_path.c_str(), 1);
  vor::init_device_table_path();
  vor::run_config.options.invocation_name = "vor";
  vor::system_calls.write = quiet_write;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!write_table(data, size)) std::abort();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = text.find_first_not_of(" \t\n");
  std::string first_word;
  if (start != std::string_view::npos)
    first_word = std::string(text.substr(start, text.find_first_of(" \t\n|", start) - start));

  look_up(nullptr);
  if (!first_word.empty() && first_word.find('\0') == std::string::npos) look_up(first_word.c_str());
  look_up("/dev/no-such-device");
  vor::device_has_entry("/dev/nst0");
  return 0;
}
