/*
 * Reads whole files through the system-call table and splits text into the pieces that a
 * fixed-buffer line reader would return.
 */
#include "vor/base/text_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "vor/base/system_calls.h"

namespace vor {

bool read_text_file(const std::string& path, std::string* contents) {
  int fd = system_calls.open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t got = 0;
  for (;;) {
    got = system_calls.read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    contents->append(buffer, static_cast<std::size_t>(got));
  }
  system_calls.close(fd);
  // Succeeds only when the loop ended at end of input. Bytes are appended to `contents`, which may
  // hold part of the file when false is returned.
  return got == 0;
}

std::vector<std::string> buffered_lines(std::string_view contents, std::size_t buffer_size) {
  std::vector<std::string> lines;
  // One byte of the buffer is kept back for the terminator; a buffer of 0 or 1 still takes one
  // byte per piece.
  std::size_t piece_limit = buffer_size > 1 ? buffer_size - 1 : 1;
  std::size_t at = 0;
  while (at < contents.size()) {
    std::size_t piece = std::min(contents.size() - at, piece_limit);
    std::size_t newline = contents.substr(at, piece).find('\n');
    // A line end inside the piece ends the line and is dropped. Example with buffer 4: "abc\n"
    // gives "abc" from the first piece, then the lone "\n" gives an empty line.
    if (newline != std::string_view::npos) {
      lines.emplace_back(contents.substr(at, newline));
      at += newline + 1;
    } else {
      lines.emplace_back(contents.substr(at, piece));
      at += piece;
    }
  }
  return lines;
}

}  // namespace vor
