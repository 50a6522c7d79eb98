// Figures the integration tests read: time between two moments, and this process's memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace qor::testing {

inline double seconds_between(std::chrono::steady_clock::time_point from,
                              std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Resident memory of this process in MiB; -1 when unknown.
inline long resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::stol(line.substr(6)) / 1024;
    }
  }
  return -1;
}

// Peak resident memory of this process (since start, or since the kernel's counter was reset), in
// bytes; 0 when unknown.
inline std::uint64_t peak_rss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stoull(line.substr(6)) * 1024;
    }
  }
  return 0;
}

}  // namespace qor::testing
