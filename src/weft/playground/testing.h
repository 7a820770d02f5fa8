#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "weft/runtime/inspect/element_info.h"

namespace weft::playground::testing {

/// The first live element keyed or pathed `key` that is the stage or lies on it.
std::optional<std::size_t> stage_element(std::span<const runtime::ElementInfo> elements,
                                         std::string_view key);
/// The first live element that is a stage.
std::optional<std::size_t> stage(std::span<const runtime::ElementInfo> elements);

}  // namespace weft::playground::testing
