#pragma once

#include <source_location>
#include <string_view>

namespace base {

/// Stops the program over a broken invariant. Never for bad input, which is a value.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

/// Fatal unless `holds`, in every build.
inline void require(bool holds, const char* message,
                    std::source_location where = std::source_location::current()) {
  if (!holds) [[unlikely]]
    fatal(message, where);
}

}  // namespace base
