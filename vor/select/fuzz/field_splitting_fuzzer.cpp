// Fuzz target: a pattern-file line, split into fields and taken into a
// pattern list, which is then asked about a path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vor/base/field_splitting.h"
#include "vor/select/pattern_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  vor::split_fields(line);
  vor::PatternList list;
  for (const std::string& piece : vor::pattern_file_lines(line)) list.add_line(piece, 2);
  std::string error;
  list.excludes("./usr/src/core", &error);
  list.forbids_compression("/usr/lib/x.gz", 2, &error);
  return 0;
}
