// Puts the state, the views and the backend together.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "quillet/state/app.h"
#include "weft/app/description.h"

namespace quillet {

/// The application's window. It runs on `backend` if there is one, and else on the backend that
/// the command line asks for; if the store can't be opened, it says why on standard error and in
/// the window, which then holds nothing else, and `exit_code` becomes 1.
weft::app::Description describe(std::shared_ptr<model::Backend> backend = nullptr);

/// Why the words of a command line that the toolkit's options left can't start Quillet: an option
/// it doesn't know, or a screen without a name or with one that isn't among `screens()`.
std::optional<std::string> refused_arguments(std::span<const std::string> words);

/// What a second start on the same store finds the running Quillet by; none for the demo, which
/// keeps no store, or where the store's folder can't be told.
std::optional<std::string> instance_key(std::span<const std::string> arguments);

/// 1 once a start couldn't open the store, else 0.
int exit_code();

}  // namespace quillet
