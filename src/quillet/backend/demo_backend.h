#pragma once

#include <memory>

#include "quillet/backend/backend.h"

namespace quillet::backend {

/// The backend of `--demo`: sample connections, databases and agent activity, all in memory. It
/// touches no file, keyring or port.
std::shared_ptr<Backend> make_demo_backend();

}  // namespace quillet::backend
