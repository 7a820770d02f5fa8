// File failures as core errors.
#pragma once

#include <string>
#include <type_traits>

#include "base/files.h"
#include "quillet_core/error.h"

namespace quillet_core {

template <class T>
Result<T> io(base::FileResult<T> result) {
  if (!result) return fail(Error::Kind::Io, result.error().message());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(result);
  }
}

/// The failure of the system call that was just made on `path`.
inline std::unexpected<Error> last_io_error(const std::string& path) {
  return fail(Error::Kind::Io, base::FileError::last(path).message());
}

}  // namespace quillet_core
