/*
 * Writes the label and a 12-column count straight to the listing, rewrites the count in place, and
 * writes the eraser on destruction, all only when shown.
 */
#include "vor/archive/progress_display.h"

#include "vor/base/printf_format.h"
#include "vor/base/messages.h"

namespace vor {
namespace {

void show(const std::string& text) { write_listing_now(text.data(), text.size()); }

}  // namespace

ProgressDisplay::ProgressDisplay(const char* label, unsigned long total, bool shown, std::string eraser)
    : shown_(shown), eraser_(std::move(eraser)) {
  if (shown_) show(format_string("%s%12lu", label, total));
}

ProgressDisplay::~ProgressDisplay() {
  if (shown_) show(eraser_);
}

void ProgressDisplay::update(unsigned long left) {
  // Twelve backspaces undo the %12lu width, so each count overwrites the last one.
  if (shown_) show(format_string("\b\b\b\b\b\b\b\b\b\b\b\b%12lu", left));
}

std::string ProgressDisplay::backspace_eraser(std::size_t width) {
  std::string back(width, '\b');
  return back + std::string(width, ' ') + back;
}

std::string ProgressDisplay::return_eraser(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

}  // namespace vor
