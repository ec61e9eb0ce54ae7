// Small text files the run reads whole at set-up (the include/exclude pattern
// file, the pathname translation table) and their lines as a reader with a
// fixed line buffer sees them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vor {

/// Reads the whole file through the system-call table.  Returns false when it
/// cannot be opened or read (a directory, an I/O error).
bool read_text_file(const std::string& path, std::string* contents);

/// The lines of `contents` as a reader with a line buffer of `buffer_size`
/// bytes gets them: pieces of at most buffer_size - 1 bytes up to a line end,
/// without the line end.  A longer line comes in several pieces.
std::vector<std::string> buffered_lines(std::string_view contents, std::size_t buffer_size);

}  // namespace vor
