// For benchmarks of work that waits on other processes, where CPU time says too little.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/files.h"

namespace test {

/// Wall-clock samples. Their median is little disturbed by whatever else the machine is doing.
class Timings {
 public:
  void measure(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    samples_.emplace_back(std::chrono::steady_clock::now() - start);
  }

  double median_ms() { return quantile_ms(0.5); }
  /// Such as 0.99 for the time that all but the slowest hundredth stayed within.
  double quantile_ms(double fraction) {
    std::ranges::sort(samples_);
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples_.size()));
    return samples_.at(std::min(at, samples_.size() - 1)).count();
  }
  void add(const Timings& other) {
    samples_.insert(samples_.end(), other.samples_.begin(), other.samples_.end());
  }

 private:
  std::vector<std::chrono::duration<double, std::milli>> samples_;
};

/// A figure of this process from the kernel: "VmRSS" for resident memory, "VmHWM" for its peak.
inline double process_memory_mb(const std::string& name) {
  const std::string status = base::read_file("/proc/self/status").value();
  return std::stod(status.substr(status.find(name) + name.size() + 1)) / 1024;
}

}  // namespace test
