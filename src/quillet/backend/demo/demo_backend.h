#pragma once

#include <memory>

#include "quillet/backend/types.h"

namespace quillet::backend {

/// The backend of `--demo`: sample connections, databases and agent activity, all in memory, whose
/// times count back from `now`. It touches no file, keyring or port.
std::shared_ptr<Backend> make_demo_backend(base::UtcTime now = base::UtcTime::now());

}  // namespace quillet::backend
