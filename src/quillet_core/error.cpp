/*
 * Puts an error into words: the kind's prefix, the message with the engine's code in brackets,
 * then any detail on a line of its own.
 */
#include "quillet_core/error.h"

#include <utility>

namespace quillet_core {

std::string EngineCode::text() const {
  return (scheme == Scheme::SqlState ? "SQLSTATE " : "SQLite code ") + value;
}

std::string Error::display() const {
  std::string coded = code ? message + " [" + code->text() + "]" : message;
  if (!detail.empty()) coded += "\n" + detail;
  switch (kind) {
    case Kind::Database: return "database error: " + coded;
    case Kind::Connection: return "connection error: " + coded;
    case Kind::CredentialStore: return "credential store error: " + coded;
    case Kind::Config: return "config error: " + coded;
    // Leaves out message, code and detail: a limit of 5000 gives "query timed out after 5000 ms".
    case Kind::Timeout: return "query timed out after " + std::to_string(timeout_ms) + " ms";
    case Kind::NotFound: return "not found: " + coded;
    case Kind::Io: return "io error: " + coded;
  }
  std::unreachable();
}

}  // namespace quillet_core
