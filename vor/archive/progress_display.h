// The "bytes remaining" counter that -j shows while a large file's data
// moves: the label and a 12-wide count, updated in place with backspaces,
// erased when the file is done.
#pragma once

#include <string>

namespace vor {

// Files of this many bytes or more show the counter.
inline constexpr unsigned long kProgressThreshold = 500001;

class ProgressDisplay {
 public:
  /// Shows `label` and `total` when `shown`; `eraser` is written at the end.
  ProgressDisplay(const char* label, unsigned long total, bool shown, std::string eraser);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void update(unsigned long left);

  /// Backspaces, blanks and backspaces, `width` of each.
  static std::string backspace_eraser(std::size_t width);
  /// A carriage return, `width` blanks and a carriage return.
  static std::string return_eraser(std::size_t width);

 private:
  bool shown_;
  std::string eraser_;
};

}  // namespace vor
