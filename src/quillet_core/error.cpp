#include "quillet_core/error.h"

#include <utility>

namespace quillet_core {

std::string Error::display() const {
  switch (kind) {
    case Kind::Database: return "database error: " + message;
    case Kind::Connection: return "connection error: " + message;
    case Kind::CredentialStore: return "credential store error: " + message;
    case Kind::Config: return "config error: " + message;
    case Kind::Timeout: return "query timed out after " + std::to_string(timeout_ms) + " ms";
    case Kind::NotFound: return "not found: " + message;
    case Kind::Io: return "io error: " + message;
  }
  std::unreachable();
}

}  // namespace quillet_core
