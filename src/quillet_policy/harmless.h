// The built-in functions that agents may call, for whoever else must tell them from the rest.
#pragma once

#include <string_view>

#include "quillet_policy/model.h"

namespace quillet_policy {

/// Whether `name`, unquoted and unqualified, calls a built-in function that only computes on its
/// arguments on a server read under `settings`: one of those that agents' statements may call.
bool is_harmless_function(const model::DialectSettings& settings, std::string_view name);

}  // namespace quillet_policy
