#pragma once

#include <memory>
#include <string_view>

#include "quillet/backend/types.h"
#include "quillet_core/store/store.h"

namespace quillet::backend {

/// The backend over the user's store and audit log, real databases, and the agent server.
Result<std::shared_ptr<Backend>> open_core_backend();

/// The same over any store. Port 0 lets the system choose.
Result<std::shared_ptr<Backend>> open_core_backend(
    std::shared_ptr<quillet_core::store::Store> store, std::uint16_t port);

/// Such as "MariaDB 10.11", from what the server calls its version.
std::string server_label(quillet_policy::model::Dialect dialect, std::string_view version);

}  // namespace quillet::backend
