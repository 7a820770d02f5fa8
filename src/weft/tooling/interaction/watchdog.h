#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "weft/tooling/interaction/stacks.h"

// A thread that samples the main thread's stack while a frame step runs long: 12 ms after the
// frame was armed (4 ms when hurried), then every 4 ms, at most 64 times a frame.
namespace weft::tooling::interaction::watchdog {

/// The process's watchdog, started by the first thread that arms it and watching only that
/// one. Its state lives for good, so exit never races its thread.
Sampler& main_thread();

/// Counts the samples the watchdog has kept since the process began. Code that must be seen
/// running reads it, since a busy machine may give the watchdog no time while the code runs.
const std::atomic<std::uint64_t>& samples_kept();

/// The most samples kept of one frame.
inline constexpr std::uint32_t kMostPerFrame = 64;

}  // namespace weft::tooling::interaction::watchdog

namespace weft::tooling::interaction::stack {

/// A readable name: demangled, and at most 160 bytes, ending in "..." when cut.
std::string demangled(std::string_view symbol);
/// The name belongs to the standard library or the language runtime, not to the program.
bool library(std::string_view name);
/// "libfoo" of "/usr/lib/x86_64-linux-gnu/libfoo.so.6"; empty when it names no shared object.
std::string library_stem(std::string_view path);

/// A function of the program's own file, at its offset from the load address.
struct OwnSymbol {
  std::uintptr_t start, size;
  std::string name;
};

/// Names return addresses. Used on the watchdog thread only; it never forgets an address.
class Symbols {
 public:
  Symbols();
  Frame frame(std::uintptr_t address, bool innermost);

 private:
  std::optional<std::string> own_symbol(std::uintptr_t offset) const;

  std::vector<OwnSymbol> own_;
  std::unordered_map<std::uintptr_t, Frame> cache_;
};

}  // namespace weft::tooling::interaction::stack
