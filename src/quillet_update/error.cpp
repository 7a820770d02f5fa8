/*
 * Makes Io errors from an errno and builds the text a user reads, with a prefix for key, manifest
 * and download errors.
 */
#include "quillet_update/error.h"

#include <cstring>

namespace quillet_update {

Error Error::io(int code) {
  return Error(Kind::Io, std::strerror(code));
}

// The context leads: "/a: No such file or directory".
Error Error::io(const std::string& context, int code) {
  return Error(Kind::Io, context + ": " + std::strerror(code));
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::Key: return "update key: " + message_;
    case Kind::Manifest: return "manifest: " + message_;
    case Kind::Download: return "download: " + message_;
    default: return message_;
  }
}

}  // namespace quillet_update
