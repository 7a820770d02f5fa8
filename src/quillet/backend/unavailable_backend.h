#pragma once

#include <memory>
#include <string>

#include "quillet/backend/types.h"

namespace quillet::backend {

/// The backend of a start whose store couldn't be opened, so that the window can say why rather
/// than the program ending unseen. It holds nothing: every list is empty, every change fails with
/// `why`, and no agent server runs. It touches no file, keyring or port.
std::shared_ptr<Backend> make_unavailable_backend(std::string why);

}  // namespace quillet::backend
