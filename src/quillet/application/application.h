// Puts the state, the views and the backend together.
#pragma once

#include <memory>

#include "quillet/state/app.h"
#include "weft/app/description.h"

namespace quillet {

/// The application's window. It runs on `backend` if there is one, and else on the backend that
/// the command line asks for; if that can't be opened, starting it ends the process with code 1.
weft::app::Description describe(std::shared_ptr<backend::Backend> backend = nullptr);

}  // namespace quillet
