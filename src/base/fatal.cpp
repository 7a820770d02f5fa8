/*
 * Writes the message and the caller's place to stderr, then aborts; the explicit length is needed
 * because a `string_view` may lack a terminating null.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void fatal(std::string_view message, std::source_location where) {
  std::fprintf(stderr, "fatal: %.*s (%s:%u)\n", static_cast<int>(message.size()), message.data(),
               where.file_name(), where.line());
  std::abort();
}

}  // namespace base
