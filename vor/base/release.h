// Release numbers and texts compiled into vor, shown by the START log line and
// the configuration report, and written into archive headers.
#pragma once

namespace vor {

inline constexpr int kReleaseMajor = 15;
inline constexpr int kReleaseMinor = 1;
inline constexpr const char* kReleaseText = "vor";
inline constexpr int kVariantNumber = 1;
inline constexpr const char* kVariantText = "1";
inline constexpr const char* kBuildDateText = __DATE__ " " __TIME__;

}  // namespace vor
