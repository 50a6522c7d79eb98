// The labels of the client's windows: the shell names every window by one.
#pragma once

#include <string_view>

namespace qor {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kAudioLabel = "audio";
// Toast windows are "toast-" followed by a number.
inline constexpr std::string_view kToastLabelPrefix = "toast-";

}  // namespace qor
